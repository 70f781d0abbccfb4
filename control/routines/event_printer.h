#pragma once

// An event as the control tool prints it: one "name=value" line a field (the event text writer's
// style 0). The command's thread.

#include <ostream>

#include "qel_common/events/event.h"

namespace qel::remote_actions {

// Throws std::system_error when the event's time has no local representation.
std::ostream& operator<<(std::ostream& stream, const qel::Event& event);

}  // namespace qel::remote_actions
