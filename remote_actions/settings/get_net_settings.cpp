/*
 * Passes Show the network settings getter, with one text for a missing interface and one for a
 * failed get.
 */
#include "remote_actions/settings/get_net_settings.h"

#include "qel_common/app_settings/settings_handlers.h"

namespace qel::remote_actions {

CommandResult GetNetSettings::Exec(ozu::IServiceLocator* remote) {
    return Show(remote, &INetSettingsHandler::GetNetSettings, "Cannot get interface INetSettingsHandler",
                "Cannot get net settings");
}

}  // namespace qel::remote_actions
