/*
 * Sends changes of the container settings to their handler through the shared Send, which gets the
 * handler's code and fills in the messages' destination.
 */
#include "remote_actions/settings/set_container_settings.h"

#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings/container_settings.h"

namespace qel::remote_actions {

CommandResult SetContainerSettings::Exec(ozu::IServiceLocator* remote) {
    return Send<settings::ContainerSettings, IContainerSettingsHandler>(
        remote, "Cannot get interface IContainerSettingsHandler",
        "Calling ContainerSettingsHandler::SetContainerSettings:\n",
        [](IContainerSettingsHandler& handler, const settings::SettingsChangeList& changes,
           ValidationMessages& messages) {
            // The code is returned as it comes; unlike SetAppSettings, no code is turned into an
            // exception here.
            return handler.SetContainerSettings(changes, messages, false, {});
        });
}

}  // namespace qel::remote_actions
