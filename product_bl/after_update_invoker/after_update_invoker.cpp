#include "product_bl/after_update_invoker/after_update_invoker.h"

#include <functional>
#include <string>

#include "ozu/object/runnable.h"
#include "ozu/text/convert.h"
#include "qel_common/events/event_filter.h"

namespace qel {
namespace {

// The location that the failed checks of this component report.
constexpr char kSource[] = "product_bl/after_update_invoker";

// One job at a time, no thread kept idle, an unbounded queue, idle threads end after 5 s, and the
// queued jobs run before the pool goes.
constexpr ozu::ThreadPoolSettings kPoolSettings{0, 1, 4294967295u, 5000, false};

std::string Narrow(const TaskName& name) {
    return ozu::text::Utf16ToUtf8<std::string>(name);
}

}  // namespace

AfterUpdateInvokerCallbacks::AfterUpdateInvokerCallbacks(ozu::IServiceLocator* locator)
    : ObjectRootEx(locator) {
    const result_t result =
        Get<ozu::IThreadPoolFactory>()->CreateThreadPool(kPoolSettings, nullptr, m_threadPool.Ref());
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(kSource, 180, result) << "Cannot create thread pool";
    }
}

result_t AfterUpdateInvokerCallbacks::OnMessageReceive(const Event& event) {
    OZU_TRACE_FUNCTION(Get<ozu::ITracer>(), ozu::eTraceDebug);
    if (event.type == types::EventName::BasesApplied) {
        Post(&AfterUpdateInvokerCallbacks::StartAfterUpdateTasks);
        Post(&AfterUpdateInvokerCallbacks::RefreshPolicy);
    }
    return ozu::sOk;
}

void AfterUpdateInvokerCallbacks::Post(result_t (AfterUpdateInvokerCallbacks::*job)()) {
    // The job holds the callbacks until it has run or been dropped.
    const ozu::objptr_t<AfterUpdateInvokerCallbacks> self(this);
    const result_t result = m_threadPool->AddTask(ozu::MakeRunnable(std::mem_fn(job), self), nullptr);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(
            Get<ozu::ITracer>(), kSource, 190,
            "m_threadPool->AddTask( ozu::MakeRunnable(std::mem_fn(fn), this), nullptr)", result,
            "Can't add task into ThreadPool");
    }
}

result_t AfterUpdateInvokerCallbacks::GetReceiverName(ozu::types::string16_t& name) {
    static const ozu::types::string16_t kName(u"AfterUpdateInvoker");
    name = kName;
    return ozu::sOk;
}

result_t AfterUpdateInvokerCallbacks::StartAfterUpdateTasks() {
    ozu::ITracer* tracer = Get<ozu::ITracer>();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    ozu::types::vector_t<core::TaskInfo> tasks;
    const result_t result = Get<IQelTaskManager>()->GetTaskList(tasks, {});
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 80, "taskManager->GetTaskList(tasks)", result,
                                   "Cannot get list of tasks from IQelTaskManager");
        return result;
    }
    for (const core::TaskInfo& task : tasks) {
        (void)StartAfterUpdateTask(task.taskName);
    }
    return ozu::sOk;
}

result_t AfterUpdateInvokerCallbacks::StartAfterUpdateTask(const TaskName& taskName) {
    ozu::ITracer* tracer = Get<ozu::ITracer>();
    settings::TaskSchedule schedule;
    result_t result = Get<IQelTaskManager>()->GetSchedule(taskName, schedule);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 112,
                                   "Get<IQelTaskManager>()->GetSchedule(taskName, schedule)", result,
                                   "Cannot get schedule of task " << Narrow(taskName));
        return result;
    }
    if (schedule.ruleType != settings::ScheduleRule::BR) {
        return ozu::sOk;
    }
    OZU_TRACE(
        tracer, ozu::eTraceDebug,
        "result_t qel::AfterUpdateInvokerCallbacks::StartAfterUpdateTask(const TaskName&) start BR task "
            << Narrow(taskName));
    result = Get<IQelTaskManager>()->StartTask(taskName, {});
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 118, "Get<IQelTaskManager>()->StartTask(taskName)",
                                   result, "Cannot start task " << Narrow(taskName));
        return result;
    }
    return ozu::sOk;
}

result_t AfterUpdateInvokerCallbacks::RefreshPolicy() {
    ozu::ITracer* tracer = Get<ozu::ITracer>();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    const result_t result = Get<IQelTaskManagerHelper>()->RefreshPolicy();
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 163, "tm->RefreshPolicy()", result,
                                   "Cannot refresh policy");
        return result;
    }
    return ozu::sOk;
}

void AfterUpdateInvokerCallbacks::CancelJobs() {
    constexpr char kSignature[] = "qel::AfterUpdateInvokerCallbacks::~AfterUpdateInvokerCallbacks()";
    if (OZU_FAILED(m_threadPool->CancelTasks())) {
        OZU_TRACE(Get<ozu::ITracer>(), ozu::eTraceError, kSignature << " Can't cancel ThreadPool tasks");
    }
    if (OZU_FAILED(m_threadPool->WaitTasks())) {
        OZU_TRACE(Get<ozu::ITracer>(), ozu::eTraceError, kSignature << " Can't wait ThreadPool tasks");
    }
}

AfterUpdateInvoker::AfterUpdateInvoker(ozu::IServiceLocator* locator)
    : ObjectRootEx(locator),
      m_callbacks(new ozu::Object<AfterUpdateInvokerCallbacks, ozu::SimpleObjectFactory>(locator), false) {
    EventFilter filter;
    filter.AddEventType(types::EventName::BasesApplied, true);
    const result_t result = Get<IEventsSubscription>()->Subscribe(m_callbacks.get(), filter);
    if (OZU_FAILED(result)) {
        m_callbacks->CancelJobs();
        throw ozu::CheckResultFailedException(kSource, 57, result) << "Cannot subscribe";
    }
}

AfterUpdateInvoker::~AfterUpdateInvoker() {
    OZU_TRACE_FUNCTION(Get<ozu::ITracer>(), ozu::eTraceDebug);
    (void)Get<IEventsSubscription>()->Unsubscribe(m_callbacks.get());
    m_callbacks->CancelJobs();
}

}  // namespace qel
