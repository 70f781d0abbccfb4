#include "product_bl/event_demultiplexer/subscriber_info.h"

#include <algorithm>
#include <utility>

#include "product_bl/event_demultiplexer/owner_restricted_types.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/types/task_info.h"

namespace qel {

namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kTaskManagerCheck[] = "ozu::GetInterface(serviceLocator, taskManager.Ref())";
constexpr char kTaskInfoCheck[] = "taskManager->GetTaskInfo(taskName, taskInfo, {})";

using ozu::types::variant_t;
using ozu::types::VariantType;

// The stored value of a "TaskName" condition: the task's display name, or the condition's own text
// when the task is unknown. Empty when the condition is to be dropped.
ozu::optional_t<variant_t> ResolveTaskName(ozu::IServiceLocator* locator, ozu::ITracer* tracer,
                                           const variant_t& condition) {
    ozu::objptr_t<IQelTaskManager> taskManager;
    const result_t fetched =
        locator != nullptr ? ozu::GetInterface(locator, taskManager.Ref()) : ozu::eNoInterface;
    if (OZU_FAILED(fetched)) {
        OZU_TRACE_FAILED_RESULT(tracer, kTaskManagerCheck, fetched, "Cannot get ITaskManager");
        return {};
    }
    const ozu::types::string16_t* taskName = condition.GetIf<VariantType::String16>();
    if (taskName == nullptr) {
        // Task names are UTF-16 texts; another value cannot name a task and is matched as it is.
        return condition;
    }
    core::TaskInfo info;
    const result_t found = taskManager->GetTaskInfo(*taskName, info, {});
    if (OZU_FAILED(found)) {
        OZU_TRACE_FAILED_RESULT(tracer, kTaskInfoCheck, found, "Cannot get taskinfo for task " << *taskName);
        return condition;
    }
    return variant_t::Make<VariantType::String16>(info.GetDisplayName());
}

}  // namespace

SubscriberInfo BuildSubscriberInfo(ozu::IServiceLocator* locator, ozu::ITracer* tracer,
                                   const EventFilter& filter, ozu::types::string16_t name,
                                   bool userRestricted, std::uint32_t userId) {
    SubscriberInfo info;
    info.name = std::move(name);
    info.eventTypes.insert(filter.eventTypes.begin(), filter.eventTypes.end());
    info.excludedEventTypes.insert(filter.excludedEventTypes.begin(), filter.excludedEventTypes.end());
    for (const AdditionalField& condition : filter.fields) {
        if (condition.name != types::AdditionalName::TaskName) {
            info.fields.insert_or_assign(condition.name, condition.data);
            continue;
        }
        ozu::optional_t<variant_t> value = ResolveTaskName(locator, tracer, condition.data);
        if (value) {
            info.fields.insert_or_assign(condition.name, std::move(*value));
        }
    }
    info.userRestricted = userRestricted;
    info.userId = userId;
    return info;
}

bool MatchEvent(const Event& event, const SubscriberInfo& info) noexcept {
    if (info.excludedEventTypes.contains(event.type)) {
        return false;
    }
    if (!info.eventTypes.empty() && !info.eventTypes.contains(event.type)) {
        return false;
    }
    if (info.userRestricted && IsEventTypeVisibleToUsers(event.type) &&
        !(event.user && event.user->uid == info.userId)) {
        return false;
    }
    if (info.fields.empty()) {
        return true;
    }
    // Every field named by a condition must hold the expected value: one unequal field fails the match
    // even when another field of that name is equal.
    for (const AdditionalField& field : event.additionalFields) {
        const auto condition = info.fields.find(field.name);
        if (condition != info.fields.end() && !FieldValueEquals(field.data, condition->second)) {
            return false;
        }
    }
    // Then every condition must have been met by at least one field.
    for (const auto& condition : info.fields) {
        const bool present =
            std::any_of(event.additionalFields.begin(), event.additionalFields.end(),
                        [&](const AdditionalField& field) { return field.name == condition.first; });
        if (!present) {
            return false;
        }
    }
    return true;
}

}  // namespace qel
