#include "remote_actions/settings/task_settings_output.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"

namespace qel::remote_actions {

void TaskSettingsOutput::SetTask(const std::string& task) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_task = ozu::text::NativeToUtf16(task);
}

void TaskSettingsOutput::SetSettingList(std::vector<std::string>&& names) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_settingList = std::move(names);
}

result_t TaskSettingsOutput::FetchSettings(ozu::IServiceLocator* remote, ozu::any_struct_t& settings) const {
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    const result_t result = taskManager->GetSettings(m_task, settings);
    switch (result) {
        case ozu::eNotFound:
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot find task '" << m_task << "'");
            throw TaskManagementException(TrFormat(Msg::TaskDoesNotExist1, 0, control::ShownText(m_task)));
        case ozu::eNotReady:
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Application is not ready");
            throw TaskManagementException(TranslationInnards::Tr(Msg::ApplicationIsNotReady, 0));
        case task_manager::kBlockedByPolicy:
            throw TaskBlockedByPolicyException(
                TrFormat(Msg::GetTaskSettingsBlockedByPolicy1, 0, control::ShownText(m_task)));
        default:
            break;
    }
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Calling TaskManager::GetSettings failed");
        throw ActionInvalidResultException("fdd7e768-f191-412d-879a-3a47258cd692", result);
    }
    return result;
}

}  // namespace qel::remote_actions
