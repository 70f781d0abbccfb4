#pragma once

// Queries of the event storer: events and event counts from the service's own events database or from
// another events database file, always narrowed by the caller's roles, and the task history of the
// previous and current runs of the service. Implementations must accept calls from any thread.

#include <cstdint>
#include <ctime>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "qel_common/events/event.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/types/event_name_flags.h"
#include "qel_common/types/task_info.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// The event types that the storer hands back to the bus without writing them, in ascending order:
// the NotStored rows of vocabulary.def.
inline constexpr auto kNotStoredEventTypes = types::EventTypesWith<&types::EventNameFlags::notStored>();

constexpr bool IsStoredEventType(types::EventName::Type type) noexcept {
    for (const std::uint32_t notStored : kNotStoredEventTypes) {
        if (notStored == type) {
            return false;
        }
    }
    return true;
}

// On success the out vector holds exactly the result and the count the number of matching events; on
// failure both keep what they held.
class IEventStorer : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xE343F256);

    virtual result_t GetEventsListFromFile(const QueryFilter& filter, const NativePath& path,
                                           ozu::types::vector_t<Event>& events,
                                           const ozu::optional_t<UserCred>& userCred) const = 0;
    virtual result_t GetOwnEventsList(const QueryFilter& filter, ozu::types::vector_t<Event>& events,
                                      const ozu::optional_t<UserCred>& userCred) const = 0;
    virtual result_t GetEventsCountFromFile(const QueryFilter& filter, const NativePath& path,
                                            std::uint32_t& count,
                                            const ozu::optional_t<UserCred>& userCred) const = 0;
    virtual result_t GetOwnEventsCount(const QueryFilter& filter, std::uint32_t& count,
                                       const ozu::optional_t<UserCred>& userCred) const = 0;
    // The tasks started in the previous run of the service that had not stopped before moment.
    virtual result_t GetInterruptedTasks(ozu::types::vector_t<core::TaskInfo>& tasks,
                                         const std::time_t& moment) const = 0;
    // From firstId on: the latest "ApplicationStarted" event and up to count of the latest events of
    // other types than "ModuleDownloaded", by ascending id.
    virtual result_t GetEventsFromCurrentSession(Event::IdType firstId, std::uint32_t count,
                                                 ozu::types::vector_t<Event>& events) const = 0;

protected:
    ~IEventStorer() = default;
};

}  // namespace qel
