/*
 * Asks the task manager to delete one task and turns its answer into either an empty result or an
 * exception. SetTask must come before Exec, which sends the stored name as it is and leaves
 * finding or refusing the task to the service.
 */
#include "remote_actions/tasks/delete_task.h"

#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {
namespace {

const ResultMessage kDeleteFailures[] = {
    {ozu::eNotFound, Outcome::InvalidTaskIdentifier, Msg::TaskNotFound1, Argument::Subject},
    {ozu::sFalse, Outcome::TaskManagement, Msg::CannotDeleteSystemTask},  // a built-in task
    {task_manager::kInvalidTaskState, Outcome::InvalidTaskState, Msg::CannotDeleteNonStoppedTask},
    {ozu::eFail, Outcome::InvalidResult, Msg::UnknownError1, Argument::Code},  // any other code
};

}  // namespace

void DeleteTask::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_task = task;
}

CommandResult DeleteTask::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    const result_t result = taskManager->DeleteTask(m_task, {});
    // Compared with ozu::sOk and not tested with OZU_FAILED, because kDeleteFailures lists
    // ozu::sFalse as the refusal for a built-in task, and that must become an exception as well.
    if (result == ozu::sOk) {
        return {};
    }
    ThrowResultMessage(kDeleteFailures, result, control::ShownText(m_task));
}

}  // namespace qel::remote_actions
