#include "remote_actions/firewall/firewall_add_zone.h"

#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallAddZone::Create(ozu::IServiceLocator* locator, const std::string& zone,
                                               const std::string& address) {
    auto command = control::CreateAction<FirewallAddZone>(locator);
    command->SetZone(zone);
    command->SetAddress(address);
    return command;
}

}  // namespace qel::remote_actions
