#include "remote_actions/tasks/resume_task.h"

namespace qel::remote_actions {
namespace {

const TaskSuspension::Change kResume = {
    .request = &IQelTaskManager::ResumeTask,
    .name = "resume task",
    .scheduled = Msg::TaskScheduledForResuming,
    .notSupported = Msg::CannotResumeNotSupported,
    .notOnDemand = Msg::OnlyOnDemandTasksCanBeResumed,
    .wrongState = Msg::CannotResumeNonSuspendedTask,
    .blockedByPolicy = Msg::CannotResumeBlockedByPolicy,
    .limitReached = Msg::CannotExecuteCommandDueToTasksLimitReached,
    .failed = Msg::CannotResumeTask,
};

}  // namespace

ResumeTask::ResumeTask(ozu::IServiceLocator* locator) : TaskSuspension(locator, kResume) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
}

ozu::objptr_t<IAction> ResumeTask::Create(ozu::IServiceLocator* locator, const std::string& task) {
    return CreateWithTask<ResumeTask>(locator, task);
}

}  // namespace qel::remote_actions
