/*
 * Prints an event by handing it to the shared text writer, and returns the stream so that output
 * can be chained.
 */
#include "control/routines/event_printer.h"

#include "qel_common/tools/event_text/event_text.h"

namespace qel::remote_actions {

namespace {
constexpr int kNameValueLines = 0;
}

std::ostream& operator<<(std::ostream& stream, const qel::Event& event) {
    tools::WriteEventText(event, kNameValueLines, stream);
    return stream;
}

}  // namespace qel::remote_actions
