#pragma once

// The event types that the service copies to syslog when the policy does not decide for an event.
// Built once on the first call (concurrent first callers wait for it), then only read; any thread.

#include <cstdint>
#include <set>

namespace qel::tools {

// The ids of qel::types::EventName values that are syslog events; lives until the process exits.
const std::set<uint32_t>& GetSyslogEventTypes();

}  // namespace qel::tools
