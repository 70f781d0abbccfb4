/*
 * Holds the task and the setting names of a task settings command and fetches that task's settings
 * from the service's task manager. Known refusals become messages through a table, other failures
 * become a general exception, and only successful codes return to the caller.
 */
#include "remote_actions/settings/task_settings_output.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"

namespace qel::remote_actions {
namespace {

// There is no row for other codes, so the lookup yields null for them and FetchSettings goes on to
// its general failure check. Only the second row carries a trace text.
const ResultMessage kSettingsRefusals[] = {
    {ozu::eNotFound, Outcome::TaskManagement, Msg::TaskDoesNotExist1, Argument::Subject},
    {ozu::eNotReady, Outcome::TaskManagement, Msg::ApplicationIsNotReady, Argument::None,
     "Application is not ready"},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::GetTaskSettingsBlockedByPolicy1,
     Argument::Subject},
};

}  // namespace

void TaskSettingsOutput::SetTask(const std::string& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Converted once here, so text that is invalid in the locale fails while the command is being
    // built, before any service call.
    m_task = ozu::text::NativeToUtf16(task);
}

void TaskSettingsOutput::SetSettingList(std::vector<std::string>&& names) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_settingList = std::move(names);
}

result_t TaskSettingsOutput::FetchSettings(ozu::IServiceLocator* remote, ozu::any_struct_t& settings) const {
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    const result_t result = taskManager->GetSettings(m_task, settings);
    if (const ResultMessage* refusal = FindResultRow(kSettingsRefusals, result)) {
        // This trace needs the task's name, which a fixed text in the table cannot hold.
        if (result == ozu::eNotFound) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot find task '" << m_task << "'");
        } else if (refusal->trace != nullptr) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, refusal->trace);
        }
        ThrowResultMessage(*refusal, ResultText(*refusal, result, control::ShownText(m_task)), result);
    }
    // Reached only by codes outside the table, so the specific refusals must be handled first.
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Calling TaskManager::GetSettings failed");
        throw ActionInvalidResultException("fdd7e768-f191-412d-879a-3a47258cd692", result);
    }
    // The code is passed on instead of a plain ozu::sOk, so a caller can tell positive success
    // codes apart.
    return result;
}

}  // namespace qel::remote_actions
