#include "remote_actions/settings/set_app_settings.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> SetAppSettings::Create(ozu::IServiceLocator* locator, const char* file, bool acceptIxa,
                                              settings::SettingsChangeList&& changes, bool json) {
    auto command = CreateChange<SetAppSettings>(locator, file, std::move(changes), json);
    command->SetAcceptIxa(acceptIxa);
    return command;
}

void SetAppSettings::SetAcceptIxa(bool accept) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_acceptIxa = accept;
}

CommandResult SetAppSettings::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
