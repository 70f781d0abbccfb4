/*
 * Refuses the JSON form of the import: Exec throws without using the remote locator.
 */
#include "remote_actions/settings/import_settings_json.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult ImportSettingsJson::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
