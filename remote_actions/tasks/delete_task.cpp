#include "remote_actions/tasks/delete_task.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

void DeleteTask::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_task = task;
}

CommandResult DeleteTask::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    const result_t result = taskManager->DeleteTask(m_task, {});
    switch (result) {
        case ozu::sOk:
            return {};
        case ozu::eNotFound:
            ThrowTaskNotFound(m_task);
        case ozu::sFalse:  // a built-in task
            throw TaskManagementException(TranslationInnards::Tr(Msg::CannotDeleteSystemTask, 0));
        case task_manager::kInvalidTaskState:
            throw InvalidTaskStateException(TranslationInnards::Tr(Msg::CannotDeleteNonStoppedTask, 0));
        default:
            throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(result)),
                                               result);
    }
}

}  // namespace qel::remote_actions
