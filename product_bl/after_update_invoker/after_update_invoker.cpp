/*
 * Queues two jobs on a private thread pool whenever a BasesApplied event arrives: one starts the
 * tasks whose schedule rule is BR, the other refreshes the policy. AfterUpdateInvoker owns the
 * subscription and the callbacks object, which receives the events and carries out the jobs. The
 * event sender gets its answer before the jobs have finished, so their failures reach the trace
 * only. Teardown has a fixed order: unsubscribe, cancel the queued jobs, wait for the running one,
 * then release the callbacks.
 */
#include "product_bl/after_update_invoker/after_update_invoker.h"

#include <functional>
#include <string>

#include "ozu/object/runnable.h"
#include "ozu/text/convert.h"
#include "qel_common/events/event_filter.h"

namespace qel {
namespace {

// The lines of a failed cancel or wait name the release of the callbacks, whichever road releases them.
constexpr char kReleaseSignature[] = "qel::AfterUpdateInvokerCallbacks::~AfterUpdateInvokerCallbacks()";
// The start of a task after an update is traced with the parameter type as its declaration spells it.
constexpr char kStartTaskSignature[] =
    "result_t qel::AfterUpdateInvokerCallbacks::StartAfterUpdateTask(const TaskName&)";

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kAddJobCheck[] = "m_threadPool->AddTask( ozu::MakeRunnable(std::mem_fn(fn), this), nullptr)";
constexpr char kTaskListCheck[] = "taskManager->GetTaskList(tasks)";
constexpr char kStartTaskCheck[] = "Get<IQelTaskManager>()->StartTask(taskName)";
constexpr char kRefreshPolicyCheck[] = "tm->RefreshPolicy()";

// The location that the failed checks of this component report.
constexpr char kSource[] = "product_bl/after_update_invoker";

// One job at a time, no thread kept idle, an unbounded queue, idle threads end after 5 s, and the
// queued jobs run before the pool goes.
constexpr ozu::ThreadPoolSettings kPoolSettings{0, 1, 4294967295u, 5000, false};

// The trace lines are narrow text, while task names are UTF-16.
std::string Narrow(const TaskName& name) {
    return ozu::text::Utf16ToUtf8<std::string>(name);
}

}  // namespace

AfterUpdateInvokerCallbacks::AfterUpdateInvokerCallbacks(ozu::IServiceLocator* locator)
    : ObjectRootEx(locator) {
    const result_t result =
        Get<ozu::IThreadPoolFactory>()->CreateThreadPool(kPoolSettings, nullptr, m_threadPool.Ref());
    // Post uses the pool without testing it for null, so an object without a pool must not come
    // into being.
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(kSource, 180, result) << "Cannot create thread pool";
    }
}

result_t AfterUpdateInvokerCallbacks::OnMessageReceive(const Event& event) {
    OZU_TRACE_FUNCTION(Get<ozu::ITracer>(), ozu::eTraceDebug);
    // Other event types are ignored. Posting has no result to return, so the sender sees sOk even
    // if a job could not be queued; the starts are posted ahead of the refresh.
    if (event.type == types::EventName::BasesApplied) {
        Post(&AfterUpdateInvokerCallbacks::StartAfterUpdateTasks);
        Post(&AfterUpdateInvokerCallbacks::RefreshPolicy);
    }
    return ozu::sOk;
}

void AfterUpdateInvokerCallbacks::Post(result_t (AfterUpdateInvokerCallbacks::*job)()) {
    // The job holds the callbacks until it has run or been dropped.
    const ozu::objptr_t<AfterUpdateInvokerCallbacks> self(this);
    // mem_fn makes the member function callable with the counted pointer as its object. A job that
    // cannot be queued is traced and lost, with no second try, and the caller goes on to its next
    // job.
    const result_t result = m_threadPool->AddTask(ozu::MakeRunnable(std::mem_fn(job), self), nullptr);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(Get<ozu::ITracer>(), kSource, 190, kAddJobCheck, result,
                                   "Can't add task into ThreadPool");
    }
}

result_t AfterUpdateInvokerCallbacks::GetReceiverName(ozu::types::string16_t& name) {
    // Built once, at the first call; the language makes that initialisation safe between threads.
    static const ozu::types::string16_t kName(u"AfterUpdateInvoker");
    name = kName;
    return ozu::sOk;
}

result_t AfterUpdateInvokerCallbacks::StartAfterUpdateTasks() {
    ozu::ITracer* tracer = Get<ozu::ITracer>();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // The list is fetched anew for each event, so tasks added or removed since the last one are
    // taken into account.
    ozu::types::vector_t<core::TaskInfo> tasks;
    const result_t result = Get<IQelTaskManager>()->GetTaskList(tasks, {});
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 80, kTaskListCheck, result,
                                   "Cannot get list of tasks from IQelTaskManager");
        return result;
    }
    // The result of each start is dropped: the failure is already traced, and one task that cannot
    // start must not hold back the rest.
    for (const core::TaskInfo& task : tasks) {
        (void)StartAfterUpdateTask(task.taskName);
    }
    return ozu::sOk;
}

result_t AfterUpdateInvokerCallbacks::StartAfterUpdateTask(const TaskName& taskName) {
    ozu::ITracer* tracer = Get<ozu::ITracer>();
    settings::TaskSchedule schedule;
    // The schedule is read at the moment of the event, so a rule changed earlier counts without
    // any notice to this object.
    result_t result = OZU_TRACE_CHECK_RESULT_AT(tracer, kSource, 112,
                                                Get<IQelTaskManager>()->GetSchedule(taskName, schedule),
                                                "Cannot get schedule of task " << Narrow(taskName));
    if (OZU_FAILED(result)) {
        return result;
    }
    // A task with another rule is passed over with sOk, so sOk does not tell whether a task was
    // started.
    if (schedule.ruleType != settings::ScheduleRule::BR) {
        return ozu::sOk;
    }
    OZU_TRACE(tracer, ozu::eTraceDebug, kStartTaskSignature << " start BR task " << Narrow(taskName));
    static_assert(ozu::detail::SpellsSignature(__PRETTY_FUNCTION__, kStartTaskSignature),
                  "the traced text is not the signature of the function it stands in");
    result = Get<IQelTaskManager>()->StartTask(taskName, {});
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 118, kStartTaskCheck, result,
                                   "Cannot start task " << Narrow(taskName));
        return result;
    }
    return ozu::sOk;
}

result_t AfterUpdateInvokerCallbacks::RefreshPolicy() {
    ozu::ITracer* tracer = Get<ozu::ITracer>();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    const result_t result = Get<IQelTaskManagerHelper>()->RefreshPolicy();
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 163, kRefreshPolicyCheck, result,
                                   "Cannot refresh policy");
        return result;
    }
    return ozu::sOk;
}

// Cancelling comes first so that the wait is not prolonged by jobs still in the queue. The wait
// follows even if cancelling failed, because the caller may release the callbacks as soon as this
// returns. It must not be called from one of the pool's own jobs, which would then wait for
// itself.
void AfterUpdateInvokerCallbacks::CancelJobs() {
    if (OZU_FAILED(m_threadPool->CancelTasks())) {
        OZU_TRACE(Get<ozu::ITracer>(), ozu::eTraceError,
                  kReleaseSignature << " Can't cancel ThreadPool tasks");
    }
    if (OZU_FAILED(m_threadPool->WaitTasks())) {
        OZU_TRACE(Get<ozu::ITracer>(), ozu::eTraceError, kReleaseSignature << " Can't wait ThreadPool tasks");
    }
}

AfterUpdateInvoker::AfterUpdateInvoker(ozu::IServiceLocator* locator)
    : ObjectRootEx(locator),
      m_callbacks(new ozu::Object<AfterUpdateInvokerCallbacks, ozu::SimpleObjectFactory>(locator), false) {
    EventFilter filter;
    // The filter limits deliveries to the one event type that OnMessageReceive acts on.
    filter.AddEventType(types::EventName::BasesApplied, true);
    const result_t result = Get<IEventsSubscription>()->Subscribe(m_callbacks.get(), filter);
    if (OZU_FAILED(result)) {
        // A constructor that throws does not run its own destructor, so the clean-up done there
        // has to be repeated here.
        m_callbacks->CancelJobs();
        throw ozu::CheckResultFailedException(kSource, 57, result) << "Cannot subscribe";
    }
}

// Unsubscribing goes first: an event delivered after the wait could otherwise post a new job. Its
// result is ignored so that the jobs are cancelled and awaited in any case.
AfterUpdateInvoker::~AfterUpdateInvoker() {
    OZU_TRACE_FUNCTION(Get<ozu::ITracer>(), ozu::eTraceDebug);
    (void)Get<IEventsSubscription>()->Unsubscribe(m_callbacks.get());
    m_callbacks->CancelJobs();
}

}  // namespace qel
