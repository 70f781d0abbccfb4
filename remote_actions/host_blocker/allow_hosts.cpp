#include "remote_actions/host_blocker/allow_hosts.h"

#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> AllowHosts::Create(ozu::IServiceLocator* locator, std::vector<std::string> hosts) {
    auto command = control::CreateAction<AllowHosts>(locator);
    command->m_hosts = std::move(hosts);
    return command;
}

CommandResult AllowHosts::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
