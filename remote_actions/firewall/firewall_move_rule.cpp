#include "remote_actions/firewall/firewall_move_rule.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallMoveRule::Create(ozu::IServiceLocator* locator, const std::string& name,
                                                const ozu::optional_t<std::uint32_t>& index,
                                                std::uint32_t position) {
    auto command = control::CreateAction<FirewallMoveRule>(locator);
    command->SetName(name);
    if (index) {
        command->SetIndex(*index);
    }
    command->SetPosition(position);
    return command;
}

}  // namespace qel::remote_actions

namespace qel::remote_actions {

result_t FirewallMoveRule::ModifySettings(settings::FirewallSettings& /*settings*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
