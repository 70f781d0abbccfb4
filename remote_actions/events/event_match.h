#pragma once

// The control tool's own reading of an event filter, for the events that the wait for events
// receives: every condition of the list must hold, connectors and levels aside. A condition names
// EventType, EventId or DangerLevel (compared as decimal texts), Date (local time "%Y-%m-%d
// %H:%M:%S") or an additional field by its name; its operator is one of "==", "!=", "<", "<=", ">",
// ">=", "like" and "contains", in any letter case, and any other never holds. Reentrant; any thread.

#include <string_view>

#include "qel_common/events/event.h"
#include "qel_common/events/query_filter.h"

namespace qel::remote_actions {

// Whether `text` (the event's text of the condition's field) satisfies the condition. Throws
// std::invalid_argument "Unknown type in VariantToString" for a value without a text form.
bool MatchCondition(const QueryRecord& condition, std::string_view text);

// Whether the event satisfies every condition; an empty list lets every event through. Throws what
// MatchCondition throws, and std::system_error when the event's date has no local time.
bool MatchFilter(const QueryFilter& filter, const Event& event);

}  // namespace qel::remote_actions
