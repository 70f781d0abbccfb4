#pragma once
// qel::AfterUpdateInvoker starts, on every BasesApplied event, each task whose schedule is the
// after-update rule ("BR"), then has the task manager refresh its policy. Both jobs run on a thread
// pool of the invoker's own, so that the event bus's delivery thread only posts them.
//
// The product controller makes and destroys the invoker on its thread. A queued job holds the
// callbacks with a reference of its own, and the invoker's destruction cancels the queued jobs and
// waits for the running one before it lets the callbacks go: no job runs on released objects, also
// when the cancel fails.

#include "ozu/object/object.h"
#include "ozu/system/thread_pool.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel {

class AfterUpdateInvokerCallbacks
    : public ozu::ObjectRootEx<ozu::ServiceProvider<ozu::ITracer, ozu::IThreadPoolFactory, IQelTaskManager,
                                                    IQelTaskManagerHelper>>,
      public ozu::object::Ifaces<IEventsReceiver>,
      private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Throws ozu::GetInterfaceException for a missing interface, ozu::CheckResultFailedException when
    // the pool cannot be made.
    explicit AfterUpdateInvokerCallbacks(ozu::IServiceLocator* locator);

    // Always sOk; BasesApplied posts the two jobs.
    result_t OnMessageReceive(const Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;

    // The jobs, on the pool's threads.
    result_t StartAfterUpdateTasks();
    result_t StartAfterUpdateTask(const TaskName& taskName);
    result_t RefreshPolicy();

    // Drops the queued jobs and waits for the running ones; each failure is traced.
    void CancelJobs();

private:
    void Post(result_t (AfterUpdateInvokerCallbacks::*job)());

    ozu::objptr_t<ozu::IThreadPool> m_threadPool;
};

class AfterUpdateInvoker : public ozu::ObjectRootEx<ozu::ServiceProvider<ozu::ITracer, IEventsSubscription>>,
                           public ozu::object::Ifaces<>,
                           private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Subscribes the callbacks to BasesApplied; throws as the callbacks do, and
    // ozu::CheckResultFailedException when the subscription is refused.
    explicit AfterUpdateInvoker(ozu::IServiceLocator* locator);
    ~AfterUpdateInvoker();

private:
    ozu::objptr_t<AfterUpdateInvokerCallbacks> m_callbacks;
};

}  // namespace qel
