/*
 * Changes the firewall settings by reading the whole task settings, editing them in memory and
 * writing them back. Exec fixes that order and leaves the edit to the derived command's
 * ModifySettings; an exception from there skips the write, so the service keeps what it had.
 */
#include "remote_actions/firewall/firewall_action.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/types/result_codes.h"

namespace qel::remote_actions {

CommandResult FirewallAction::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    static const ozu::types::string16_t kTask = u"Firewall_Management";
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get IQelTaskManager interface");
    core::TaskInfo info;
    const result_t found = taskManager->GetTaskInfo(kTask, info, {});
    // These two codes are told apart before the general check, which would otherwise turn them
    // into a plain failed result.
    if (found == ozu::eNotFound) {
        throw UnsupportedProductFunctionException(TranslationInnards::Tr(Msg::FirewallIsNotCertified, 0));
    }
    if (found == ozu::eNotSupported) {
        throw UnsupportedProductFunctionException(
            TranslationInnards::Tr(Msg::OperationIsNotAvailableInContainer, 0));
    }
    OZU_CHECK_RESULT(found, "Cannot get task info");
    // The edit is made inside info.settings, the same object that SetSettings3 sends below.
    ModifySettings(*ozu::anydescrptr_cast<settings::FirewallSettings>(info.settings));

    SettingsValidationResult validation;
    const result_t written = taskManager->SetSettings3(kTask, info.settings, validation, {});
    if (written == qel::eBlockedByPolicy) {
        throw TaskBlockedByPolicyException(TrFormat(Msg::SetTaskSettingsBlockedByPolicy1, 0, kTask));
    }
    OZU_CHECK_RESULT(written, TranslationInnards::Tr(Msg::CannotSetSettings, 0));
    return {};
}

}  // namespace qel::remote_actions
