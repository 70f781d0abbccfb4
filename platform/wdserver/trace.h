#pragma once
// Trace lines of the watchdog server's own steps: "wdserver {pid:<pid>}: " and a text of the watchdog
// library's table (or one of the server's own) with its placeholders filled, built only when the
// tracer takes the level. The pid tells the first process of a daemon start from the daemon.

#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "component/watchdog/source/common/traceable.h"

namespace wdserver {

template <class... Args>
void Trace(ozu::ITracer* tracer, std::int32_t level, std::string_view text, const Args&... args) {
    watchdog::TraceLine(tracer, level, "wdserver {pid:", ::getpid(),
                        "}: ", watchdog::FormattedText<Args...>(text, args...));
}

}  // namespace wdserver
