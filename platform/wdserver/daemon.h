#pragma once
// The watchdog server's start as a daemon. The first process forks; its child starts a session of its
// own, forks the daemon and exits; the first process then waits for the daemon's start report on a
// pipe and exits with the reported code, printing the report's text on standard error. So whoever
// started the server learns how its start went, while the daemon runs on in the background with its
// working directory "/" and its standard streams on /dev/null. One thread.

#include <optional>
#include <string>
#include <utility>

#include "ozu/fs/unique_fd.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"

namespace wdserver {

// The way back to whoever waits for the start: the first process of a daemon start, or, in the
// foreground, standard error.
class StartReport {
public:
    StartReport() = default;  // the foreground's
    explicit StartReport(int pipe) : m_pipe(pipe) {}
    StartReport(StartReport&& other) noexcept : m_pipe(std::move(other.m_pipe)) {}
    StartReport& operator=(StartReport&&) = delete;

    // The first call sends the exit code and, when not empty, the text; later calls do nothing.
    void Send(ozu::ITracer* tracer, int code, const std::string& text = {});

private:
    ozu::filesystem::UniqueFd m_pipe;
    bool m_sent = false;
};

// In the daemon: the report to send once its start is over. In the first process: none, once the
// daemon has reported, with the daemon's code in firstProcessStatus (1 when the daemon ended without
// one); it waits as long as the daemon's start takes. A failed fork or pipe throws std::system_error.
std::optional<StartReport> Daemonize(ozu::ITracer* tracer, int& firstProcessStatus);

}  // namespace wdserver
