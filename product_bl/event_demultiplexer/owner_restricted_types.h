#pragma once

// The event types that concern one user's objects or actions: a caller with the User role but neither
// Admin nor Auditor sees events of these types only when they are the caller's own. The set is
// constant; any thread may call these.

#include <cstdint>
#include <vector>

namespace qel {

// True when eventType is owner-restricted (despite the name: true means a User sees such events only
// when they concern that User).
bool IsEventTypeVisibleToUsers(std::uint32_t eventType) noexcept;

// Every owner-restricted type once, in ascending order.
std::vector<std::uint32_t> GetEventTypesVisibleToUsers();

}  // namespace qel
