#include "remote_actions/settings/settings_change_action.h"

#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/settings/settings_file.h"

namespace qel::remote_actions {

void SettingsChangeAction::SetSettings(settings::SettingsChangeList&& changes) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_changes = std::move(changes);
}

settings::SettingsChangeList SettingsChangeAction::ChangesFor(ozu::types::serid_t id) const {
    settings::SettingsChangeList changes = m_changes;
    changes.serId = id;
    if (!File().empty()) {
        LoadSettingsFile(GetServiceLocator(), File(), m_json, changes);
    } else if (settings::IsEmpty(changes)) {
        throw InvalidSettingsException(TranslationInnards::Tr(Msg::CannotParseSettings, 0));
    }
    for (const settings::SettingsChange& change : changes.changes) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  change.name.c_str() << " : " << tools::MaskCredentials(std::string(change.value.view())));
    }
    return changes;
}

CommandResult SettingsChangeAction::Outcome(result_t result, const ValidationMessages& messages,
                                            const char* trace) const {
    const std::string text = control::ShownMessages(messages);
    if (result == ozu::eInvalidSize && !File().empty()) {
        ThrowSettingsFileTooLarge(File());
    }
    switch (result) {
        case qel::sInvalidSettings:
            throw InvalidSettingsException(text);
        case qel::eBlockedByPolicy:
            throw SettingsBlockedByPolicyException(text);
        case ozu::eAccessDenied:
            throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(result)),
                                               result);
        default:
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, trace << text);
            return {text, result};
    }
}

}  // namespace qel::remote_actions
