#pragma once

// The flags of the event types, read from their EventName rows in vocabulary.def: which types are
// owner-restricted, which the service copies to syslog and which the storer does not store. Constant tables
// made at compile time; any thread may read them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "qel_common/types/enums.h"

namespace qel::types {

struct EventNameFlags {
    std::uint32_t type;
    bool ownerRestricted;  // a User sees events of the type only when they are the User's own
    bool syslog;           // copied to syslog when the policy does not decide for the event
    bool notStored;        // handed back to the bus without a row in the database
};

namespace event_name_flags {
inline constexpr bool OwnerRestricted = true;
inline constexpr bool AnyUser = false;
inline constexpr bool Syslog = true;
inline constexpr bool NoSyslog = false;
inline constexpr bool NotStored = true;
inline constexpr bool Stored = false;
}  // namespace event_name_flags

// Every EventName value with its flags, in ascending order of value.
inline constexpr EventNameFlags kEventNameFlags[] = {
#define QEL_EVENT_NAME(value, Name, owner, syslog, store) \
    {EventName::Name, event_name_flags::owner, event_name_flags::syslog, event_name_flags::store},
#include "qel_common/types/vocabulary.def"
};

// The event types that have the flag, in ascending order: EventTypesWith<&EventNameFlags::syslog>().
template <bool EventNameFlags::*Flag>
constexpr auto EventTypesWith() {
    constexpr std::size_t kCount = std::count_if(std::begin(kEventNameFlags), std::end(kEventNameFlags),
                                                 [](const EventNameFlags& row) { return row.*Flag; });
    std::array<std::uint32_t, kCount> types{};
    std::size_t next = 0;
    for (const EventNameFlags& row : kEventNameFlags) {
        if (row.*Flag) {
            types[next++] = row.type;
        }
    }
    return types;
}

}  // namespace qel::types
