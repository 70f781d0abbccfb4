#include "remote_actions/settings/get_settings_json.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult GetSettingsJson::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
