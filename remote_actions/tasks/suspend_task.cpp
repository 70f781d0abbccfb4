#include "remote_actions/tasks/suspend_task.h"

namespace qel::remote_actions {
namespace {

const TaskSuspension::Change kSuspend = {
    .request = &IQelTaskManager::PauseTask,
    .name = "pause task",
    .scheduled = Msg::TaskScheduledForSuspending,
    .notSupported = Msg::CannotSuspendNotSupported,
    .notOnDemand = Msg::OnlyOnDemandTasksCanBeSuspended,
    .wrongState = Msg::CannotSuspendNonRunningTask,
    .blockedByPolicy = Msg::CannotSuspendBlockedByPolicy,
    .limitReached = std::nullopt,
    .failed = Msg::CannotSuspendTask,
};

}  // namespace

SuspendTask::SuspendTask(ozu::IServiceLocator* locator) : TaskSuspension(locator, kSuspend) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
}

ozu::objptr_t<IAction> SuspendTask::Create(ozu::IServiceLocator* locator, const std::string& task) {
    return CreateWithTask<SuspendTask>(locator, task);
}

}  // namespace qel::remote_actions
