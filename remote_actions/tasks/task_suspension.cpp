#include "remote_actions/tasks/task_suspension.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

void TaskSuspension::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_task = task;
}

CommandResult TaskSuspension::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    const result_t result = (taskManager.get()->*m_change.request)(m_task, {});
    OZU_TRACE(
        GetTracer(), ozu::eTraceDebug,
        m_change.name << " finished with result 0x" << ozu::detail::Hex << static_cast<uint32_t>(result));
    if (result != ozu::sOk) {
        ThrowRefusal(result);
    }
    return {TranslationInnards::Tr(m_change.scheduled, 0), ozu::sOk};
}

void TaskSuspension::ThrowRefusal(result_t result) const {
    const auto text = [](Msg message) { return TranslationInnards::Tr(message, 0); };
    switch (result) {
        case ozu::eNotSupported:
            throw TaskManagementException(text(m_change.notSupported));
        case ozu::eInvalidArgument:
            throw TaskManagementException(text(m_change.notOnDemand));
        case ozu::eNotFound:
            ThrowTaskNotFound(m_task);
        case task_manager::kInvalidTaskState:
            throw InvalidTaskStateException(text(m_change.wrongState));
        case task_manager::kBlockedByPolicy:
            throw TaskBlockedByPolicyException(text(m_change.blockedByPolicy));
        case task_manager::kScanTaskLimitReached:
            if (m_change.limitReached) {
                throw TaskManagementException(text(*m_change.limitReached));
            }
            break;
        default:
            break;
    }
    throw ActionInvalidResultException(text(m_change.failed), result);
}

}  // namespace qel::remote_actions
