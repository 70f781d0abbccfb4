/*
 * Looks up one task by the stored id or name and renders it with the same helpers as the task
 * list, TaskInfoToJson or control::PrintTaskInfo. The setters must run before Exec; GetTaskInfo
 * fills `task`, and nothing is rendered unless its result passes both checks.
 */
#include "remote_actions/tasks/get_task_state.h"

#include <sstream>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "remote_actions/tasks/task_info_json.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

void GetTaskState::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_task = task;
}

void GetTaskState::SetJsonOutput() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_jsonOutput = true;
}

CommandResult GetTaskState::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    core::TaskInfo task;
    const result_t result = taskManager->GetTaskInfo(m_task, task, {});
    // Not found is sorted out before the general check, which would otherwise report a mistyped
    // name as a CheckResultFailedException.
    if (IsTaskNotFound(result)) {
        ThrowTaskNotFound(m_task);
    }
    OZU_CHECK_RESULT(result, "Error while taking task state.");

    std::string text;
    if (m_jsonOutput) {
        text = StyledJson(TaskInfoToJson(task));
    } else {
        std::ostringstream stream;
        control::PrintTaskInfo(stream, task);
        text = stream.str();
    }
    return {text, result};
}

}  // namespace qel::remote_actions
