#include "remote_actions/settings/set_net_settings.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult SetNetSettings::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
