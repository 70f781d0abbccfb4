/*
 * Refuses the JSON form of the export: Exec throws without using the remote locator.
 */
#include "remote_actions/settings/export_settings_json.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult ExportSettingsJson::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
