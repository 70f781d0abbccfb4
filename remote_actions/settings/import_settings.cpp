/*
 * Imports the settings of a file through the product settings interface, once it is known that no
 * policy is in charge. The file is parsed here into a change list, and the code of the import then
 * decides the outcome. An import with warnings counts as success, listed refusals are thrown from
 * a table, and any other failure is thrown with its number.
 */
#include "remote_actions/settings/import_settings.h"

#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/app_settings/policy_manager.h"
#include "qel_common/app_settings/product_settings.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/settings/settings_file.h"

namespace qel::remote_actions {
namespace {

// There is no row for other codes: FindResultRow gives null for them, and Exec must still tell
// success from failure.
const ResultMessage kImportRefusals[] = {
    {ozu::eOutOfRange, Outcome::InvalidSettings, Msg::CannotParseSettings, Argument::None,
     "Failed to parse provided settings"},
    {ozu::eInvalidVersion, Outcome::InvalidSettings, Msg::IncorrectConfigVersion, Argument::None,
     "Wrong settings version"},
    {task_manager::kInvalidTaskState, Outcome::InvalidTaskState, Msg::CannotApplySettingsForNonStoppedTasks},
};

}  // namespace

CommandResult ImportSettings::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    {
        // The inner scope releases the policy manager before the import. The check comes before
        // the file is read, so under a policy a bad file is not reported.
        ozu::objptr_t<IPolicyManager> policy;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, policy.Ref()), "Cannot get IPolicyManager interface");
        if (policy->IsPolicyProvided() == ozu::sOk) {
            OZU_TRACE(GetTracer(), ozu::eTraceInfo, "Cannot import settings, product is under policy");
            return {TranslationInnards::Tr(Msg::OperationBlockedByPolicy, 0), qel::sProhibitedByPolicy};
        }
    }
    ozu::objptr_t<IProductSettings> product;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, product.Ref()), "Cannot get IProductSettings interface");
    settings::SettingsChangeList changes;
    LoadSettingsFile(GetServiceLocator(), File(), m_json, changes);

    ValidationMessages messages;
    const result_t result = product->ImportSettings(changes, ozu::optional_t<bool>(false), messages);
    const std::string text = control::ShownMessages(messages);
    // Handled before the table and the failure test, so the caller sees sOk and only the messages
    // tell of the warnings.
    if (result == qel::eImportedWithWarnings) {
        return {text, ozu::sOk};
    }
    if (const ResultMessage* refusal = FindResultRow(kImportRefusals, result)) {
        // The last row of the table gives no trace text, hence the test for null.
        if (refusal->trace != nullptr) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, refusal->trace);
        }
        ThrowResultMessage(*refusal, ResultText(*refusal, result), result);
    }
    if (OZU_FAILED(result)) {
        throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(result)),
                                           result);
    }
    return {text, result};
}

}  // namespace qel::remote_actions
