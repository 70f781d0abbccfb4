/*
 * Defines the suspend command by data alone: the service call to make and the messages for its
 * answers. TaskSuspension receives both through kSuspend and runs the command.
 */
#include "remote_actions/tasks/suspend_task.h"

#include "qel_common/task_manager/task_manager_results.h"

namespace qel::remote_actions {
namespace {

const ResultMessage kSuspendResults[] = {
    {ozu::sOk, Outcome::Report, Msg::TaskScheduledForSuspending},
    {ozu::eNotSupported, Outcome::TaskManagement, Msg::CannotSuspendNotSupported},
    // a task of a kind that is never suspended
    {ozu::eInvalidArgument, Outcome::TaskManagement, Msg::OnlyOnDemandTasksCanBeSuspended},
    {ozu::eNotFound, Outcome::InvalidTaskIdentifier, Msg::TaskNotFound1, Argument::Subject},
    {task_manager::kInvalidTaskState, Outcome::InvalidTaskState, Msg::CannotSuspendNonRunningTask},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::CannotSuspendBlockedByPolicy},
    {ozu::eFail, Outcome::InvalidResult, Msg::CannotSuspendTask},  // any other code, positive ones included
};

// The service's call is PauseTask, and the traced name follows it, while the messages in the table
// speak of suspending.
const TaskSuspension::Change kSuspend = {
    .request = &IQelTaskManager::PauseTask,
    .name = "pause task",
    .results = kSuspendResults,
};

}  // namespace

// kSuspend is defined at namespace scope, so it is still there for as long as the base may refer
// to it.
SuspendTask::SuspendTask(ozu::IServiceLocator* locator) : TaskSuspension(locator, kSuspend) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

ozu::objptr_t<IAction> SuspendTask::Create(ozu::IServiceLocator* locator, const std::string& task) {
    return CreateWithTask<SuspendTask>(locator, task);
}

}  // namespace qel::remote_actions
