/*
 * Sends changes of the network settings to their handler through the shared Send. The callback
 * returns the handler's code as it comes and turns none of them into an exception.
 */
#include "remote_actions/settings/set_net_settings.h"

#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings/net_settings.h"

namespace qel::remote_actions {

CommandResult SetNetSettings::Exec(ozu::IServiceLocator* remote) {
    return Send<settings::NetSettings, INetSettingsHandler>(
        remote, "Cannot get interface INetSettingsHandler", "Calling NetSettingsHandler::SetNetSettings:\n",
        [](INetSettingsHandler& handler, const settings::SettingsChangeList& changes,
           ValidationMessages& messages) { return handler.SetNetSettings(changes, messages, false, {}); });
}

}  // namespace qel::remote_actions
