/*
 * Turns the compile-time list of event types flagged as syslog into one process-wide set, which
 * later calls return by reference.
 */
#include "qel_common/tools/syslog_events/syslog_events.h"

#include "qel_common/types/event_name_flags.h"

namespace qel::tools {

const std::set<uint32_t>& GetSyslogEventTypes() {
    static constexpr auto kSyslogEvents = types::EventTypesWith<&types::EventNameFlags::syslog>();
    static const std::set<uint32_t> types(std::begin(kSyslogEvents), std::end(kSyslogEvents));
    return types;
}

}  // namespace qel::tools
