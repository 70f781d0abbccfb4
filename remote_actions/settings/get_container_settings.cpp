/*
 * Passes Show the container settings getter and its two failure texts; the setting names given to
 * Create are not repeated in this call.
 */
#include "remote_actions/settings/get_container_settings.h"

#include "qel_common/app_settings/settings_handlers.h"

namespace qel::remote_actions {

CommandResult GetContainerSettings::Exec(ozu::IServiceLocator* remote) {
    return Show(remote, &IContainerSettingsHandler::GetContainerSettings,
                "Cannot get interface IContainerSettingsHandler", "Cannot get container settings");
}

}  // namespace qel::remote_actions
