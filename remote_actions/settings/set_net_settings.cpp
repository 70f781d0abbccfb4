#include "remote_actions/settings/set_net_settings.h"

#include "product_bl/app_settings/settings_handlers.h"
#include "qel_common/settings/net_settings.h"

namespace qel::remote_actions {

CommandResult SetNetSettings::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    const settings::SettingsChangeList changes = ChangesFor(ozu::meta::Described<settings::NetSettings>::kId);
    ozu::objptr_t<INetSettingsHandler> handler;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, handler.Ref()), "Cannot get interface INetSettingsHandler");
    ValidationMessages messages;
    const result_t result = handler->SetNetSettings(changes, messages, false, {});
    return Outcome(result, messages, "Calling NetSettingsHandler::SetNetSettings:\n");
}

}  // namespace qel::remote_actions
