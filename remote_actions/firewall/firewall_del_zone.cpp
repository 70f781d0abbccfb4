#include "remote_actions/firewall/firewall_del_zone.h"

#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallDelZone::Create(ozu::IServiceLocator* locator, const std::string& zone,
                                               const std::string& address,
                                               const ozu::optional_t<std::uint32_t>& index) {
    auto command = control::CreateAction<FirewallDelZone>(locator);
    command->SetZone(zone);
    command->SetAddress(address);
    if (index) {
        command->SetIndex(*index);
    }
    return command;
}

}  // namespace qel::remote_actions
