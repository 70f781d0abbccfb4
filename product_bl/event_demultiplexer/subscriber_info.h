#pragma once

// SubscriberInfo: a subscription's filter prepared for matching (sorted type sets, one expected value
// per field name, the task name resolved) and MatchEvent, the test of one event against it. Built once
// per subscription and immutable afterwards, so any thread may match against it.

#include <cstdint>
#include <map>
#include <set>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "ozu/variant/variant.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/types/enums.h"

namespace qel {

struct SubscriberInfo {
    ozu::types::string16_t name;  // the receiver's name at subscription
    std::map<types::AdditionalName::Type, ozu::types::variant_t> fields;
    std::set<types::EventName::Type> eventTypes;
    std::set<types::EventName::Type> excludedEventTypes;
    // When set, events of owner-restricted types pass only when they concern userId.
    bool userRestricted = false;
    std::uint32_t userId = 0;
};

// The description of filter. A "TaskName" condition is resolved to the task's display name through the
// task manager of locator; when the task manager is missing the condition is dropped, when the task is
// unknown its text is kept. Failures are traced, never returned. Throws what allocation throws.
SubscriberInfo BuildSubscriberInfo(ozu::IServiceLocator* locator, ozu::ITracer* tracer,
                                   const EventFilter& filter, ozu::types::string16_t name,
                                   bool userRestricted, std::uint32_t userId);

// Whether event is to be delivered to the subscriber described by info.
bool MatchEvent(const Event& event, const SubscriberInfo& info) noexcept;

}  // namespace qel
