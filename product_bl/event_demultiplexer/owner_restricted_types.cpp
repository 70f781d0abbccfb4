/*
 * Answers whether an event type is owner-restricted, and lists all such types, from one table
 * built at compile time out of the event name flags.
 */
#include "product_bl/event_demultiplexer/owner_restricted_types.h"

#include <algorithm>
#include <iterator>

#include "qel_common/types/event_name_flags.h"

namespace qel {

namespace {

using types::EventNameFlags;

// Sorted by value: the lookup is a binary search.
constexpr auto kOwnerRestrictedTypes = types::EventTypesWith<&EventNameFlags::ownerRestricted>();

// Binary search needs ascending order; the check after this one rules out duplicates, so the
// returned list names each type once.
static_assert(std::is_sorted(std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes)));
static_assert(std::adjacent_find(std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes)) ==
              std::end(kOwnerRestrictedTypes));

}  // namespace

bool IsEventTypeVisibleToUsers(std::uint32_t eventType) noexcept {
    return std::binary_search(std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes), eventType);
}

std::vector<std::uint32_t> GetEventTypesVisibleToUsers() {
    return {std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes)};
}

}  // namespace qel
