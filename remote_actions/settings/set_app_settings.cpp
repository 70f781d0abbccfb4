/*
 * Sends changes of the application settings through the shared Send, together with whether the
 * cloud network statement was accepted. Create stores that flag and Exec copies it into the
 * initiator that goes with the call.
 */
#include "remote_actions/settings/set_app_settings.h"

#include "control/command_interfaces/command_exceptions.h"
#include "install/install_paths.h"
#include "localization/tr_format.h"
#include "localization/translator.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/types/result_codes.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> SetAppSettings::Create(ozu::IServiceLocator* locator, const char* file, bool acceptIxa,
                                              settings::SettingsChangeList&& changes, bool json) {
    auto command = CreateChange<SetAppSettings>(locator, file, std::move(changes), json);
    command->SetAcceptIxa(acceptIxa);
    return command;
}

void SetAppSettings::SetAcceptIxa(bool accept) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_acceptIxa = accept;
}

CommandResult SetAppSettings::Exec(ozu::IServiceLocator* remote) {
    // The lambda below holds this by reference, so it must run before Exec returns.
    AppSettingsInitiator initiator;
    initiator.statementAccepted = m_acceptIxa;
    return Send<settings::AppSettings, IAppSettingsHandler>(
        remote, "Cannot get interface IAppSettingsHandler", "Calling AppSettingsHandler::SetAppSettings:\n",
        [&initiator](IAppSettingsHandler& handler, const settings::SettingsChangeList& changes,
                     ValidationMessages& messages) {
            const result_t result = handler.SetAppSettings(changes, messages, initiator);
            // Thrown inside the callback, so Send never gets this code as a result.
            if (result == qel::eIxaStatementNotAccepted) {
                throw IxaNotAcceptedException(TrFormat(Msg::IxaNotAccepted1, 0, IxaStatementFile()));
            }
            return result;
        });
}

std::string IxaStatementFile() {
    std::string file = install::kIxaLicense.text;
    const std::string language = GetLanguage();
    // The search resumes behind the inserted language, so inserted text is not searched again.
    // With "en", "a/%LANG%/b" has the mark at 2, becomes "a/en/b", and the search goes on at 4. A
    // path without the mark stays as it is.
    for (size_t at = file.find("%LANG%"); at != std::string::npos;
         at = file.find("%LANG%", at + language.size())) {
        file.replace(at, 6, language);
    }
    return file;
}

}  // namespace qel::remote_actions
