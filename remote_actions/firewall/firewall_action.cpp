#include "remote_actions/firewall/firewall_action.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult FirewallAction::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
