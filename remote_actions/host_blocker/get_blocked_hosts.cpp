#include "remote_actions/host_blocker/get_blocked_hosts.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetBlockedHosts::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<GetBlockedHosts>(locator);
}

CommandResult GetBlockedHosts::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
