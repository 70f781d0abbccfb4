/*
 * Turns the engine's report of rejected bases into a critical product event that carries the
 * current update task's fields, and only traces a successful load. The observer registers one
 * callbacks object for its own lifetime; a rejection runs from OnBasesRejected through
 * PublishBasesIntegrityCheckFailed to PublishEvent. Failures come back up that path in two ways,
 * as exceptions when the update task cannot be learnt and as result codes when filling or
 * publishing the event fails; OnBasesRejected ends both as a result code.
 */
#include "product_bl/bases_events_observer/bases_events_observer.h"

#include "ozu/exceptions/exceptions.h"
#include "ozu/exceptions/manage_exception.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kAddDataCheck[] = "event.AddData(...)";
constexpr char kPublishCheck[] = "m_eventPublisher->Publish(event)";

}  // namespace

BasesEventsObserverCallbacks::BasesEventsObserverCallbacks(ozu::IServiceLocator* locator)
    : ServiceProvider(locator) {}

result_t BasesEventsObserverCallbacks::OnBasesLoaded(const antimalware::AVBasesInfo&,
                                                     antimalware::bases_load_reason::Type reason) {
    OZU_TRACE_FUNCTION(Tracer(), ozu::eTraceDebug);
    OZU_TRACE(Tracer(), ozu::eTraceDebug, (reason != 0 ? " BasesUpdated" : " EngineLoaded"));
    return ozu::sOk;
}

result_t BasesEventsObserverCallbacks::OnBasesRejected() {
    OZU_TRACE_FUNCTION(Tracer(), ozu::eTraceDebug);
    try {
        const result_t result = OZU_TRACE_CHECK_RESULT(Tracer(), PublishBasesIntegrityCheckFailed(),
                                                       "Cannot publish integrity check failed event");
        if (OZU_FAILED(result)) {
            return result;
        }
        return ozu::sOk;
    } catch (...) {
        // The engine's notification is no place for an exception.
        return ozu::ManageException(Tracer(), "Cannot publish integrity check failed event: ");
    }
}

result_t BasesEventsObserverCallbacks::PublishBasesIntegrityCheckFailed() {
    OZU_TRACE_FUNCTION(Tracer(), ozu::eTraceDebug);
    Event event(types::EventName::BasesIntegrityCheckFailed, types::DangerLevel::Critical,
                types::Initiator::Product);
    return PublishEvent(event);
}

result_t BasesEventsObserverCallbacks::PublishEvent(Event& event) {
    OZU_TRACE_FUNCTION(Tracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManagerHelper> helper;
    // Asked for at each call, not held by the ServiceProvider base like the publisher, so a
    // locator without the helper fails this report and not the construction of the callbacks.
    result_t result = ozu::GetInterface(Get<ozu::IServiceLocator>(), helper.Ref());
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result)
            << "Cannot get IQelTaskManagerHelper interface";
    }
    core::TaskInfo task;
    result = helper->GetCurrentUpdateTaskInfo(task);
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result)
            << "Cannot get current update task info";
    }
    // Keeps the first failure: all four fields are tried, but once result holds a failure a later
    // one cannot replace it. If TaskName and RuntimeTaskId both fail, TaskName's code is returned.
    const auto add = [&](result_t added) {
        if (OZU_SUCCEEDED(result) && OZU_FAILED(added)) {
            result = added;
        }
    };
    add(event.AddData(types::AdditionalName::TaskType, task.taskType));
    add(event.AddData(types::AdditionalName::TaskName, task.GetDisplayName()));
    add(event.AddData(types::AdditionalName::TaskId, task.taskId));
    add(event.AddData(types::AdditionalName::RuntimeTaskId, task.runtimeTaskId));
    // An event with a field missing is not published at all.
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(Tracer(), kAddDataCheck, result, "Cannot construct event");
        return result;
    }
    result = Get<IEventPublisher>()->Publish(event);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(Tracer(), kPublishCheck, result, "Cannot publish event");
        return result;
    }
    return ozu::sOk;
}

BasesEventsObserver::BasesEventsObserver(ozu::IServiceLocator* locator)
    : ServiceProvider(locator),
      m_callbacks(new ozu::Object<BasesEventsObserverCallbacks, ozu::SimpleObjectFactory>(locator), false) {
    OZU_TRACE_FUNCTION(Get<ozu::ITracer>(), ozu::eTraceDebug);
    // A refusal throws out of the constructor, so the destructor does not run and nothing is
    // unsubscribed that was never subscribed.
    const result_t result = Get<antimalware::IBasesLoadEventsSubscription>()->Subscribe(m_callbacks.get());
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result)
            << "Cannot subscribe antimalware::IBasesLoadEventsSubscription";
    }
}

// Unsubscribes in the body, while m_callbacks still holds the object; members are released only
// after it. The result is dropped because a destructor has nobody to return it to.
BasesEventsObserver::~BasesEventsObserver() {
    OZU_TRACE_FUNCTION(Get<ozu::ITracer>(), ozu::eTraceDebug);
    (void)Get<antimalware::IBasesLoadEventsSubscription>()->Unsubscribe(m_callbacks.get());
}

}  // namespace qel
