/*
 * Supplies what sets resuming apart from suspending: the request to send and the texts for its
 * answers. Both are bundled in kResume and handed to TaskSuspension, which carries the command
 * out.
 */
#include "remote_actions/tasks/resume_task.h"

#include "qel_common/task_manager/task_manager_results.h"

namespace qel::remote_actions {
namespace {

// An accepted request has a row too, so its text is looked up in the same way as a refusal's.
const ResultMessage kResumeResults[] = {
    {ozu::sOk, Outcome::Report, Msg::TaskScheduledForResuming},
    {ozu::eNotSupported, Outcome::TaskManagement, Msg::CannotResumeNotSupported},
    // a task of a kind that is never resumed
    {ozu::eInvalidArgument, Outcome::TaskManagement, Msg::OnlyOnDemandTasksCanBeResumed},
    {ozu::eNotFound, Outcome::InvalidTaskIdentifier, Msg::TaskNotFound1, Argument::Subject},
    {task_manager::kInvalidTaskState, Outcome::InvalidTaskState, Msg::CannotResumeNonSuspendedTask},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::CannotResumeBlockedByPolicy},
    {task_manager::kScanTaskLimitReached, Outcome::TaskManagement,
     Msg::CannotExecuteCommandDueToTasksLimitReached},
    {ozu::eFail, Outcome::InvalidResult, Msg::CannotResumeTask},  // any other code, positive ones included
};

// `request` is a pointer to a member function, so it can be called on whichever task manager is
// obtained when the command runs. The object has static storage and its table too, so references
// to them stay valid.
const TaskSuspension::Change kResume = {
    .request = &IQelTaskManager::ResumeTask,
    .name = "resume task",
    .results = kResumeResults,
};

}  // namespace

ResumeTask::ResumeTask(ozu::IServiceLocator* locator) : TaskSuspension(locator, kResume) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

ozu::objptr_t<IAction> ResumeTask::Create(ozu::IServiceLocator* locator, const std::string& task) {
    return CreateWithTask<ResumeTask>(locator, task);
}

}  // namespace qel::remote_actions
