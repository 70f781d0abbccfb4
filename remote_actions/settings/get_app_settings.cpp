#include "remote_actions/settings/get_app_settings.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult GetAppSettings::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
