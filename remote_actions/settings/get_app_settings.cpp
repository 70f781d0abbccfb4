/*
 * Passes Show the application settings getter, with one text for a missing interface and one for a
 * failed get.
 */
#include "remote_actions/settings/get_app_settings.h"

#include "qel_common/app_settings/settings_handlers.h"

namespace qel::remote_actions {

CommandResult GetAppSettings::Exec(ozu::IServiceLocator* remote) {
    return Show(remote, &IAppSettingsHandler::GetAppSettings, "Cannot get interface IAppSettingsHandler",
                "Cannot get app settings");
}

}  // namespace qel::remote_actions
