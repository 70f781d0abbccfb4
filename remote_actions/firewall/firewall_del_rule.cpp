#include "remote_actions/firewall/firewall_del_rule.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallDelRule::Create(ozu::IServiceLocator* locator, const std::string& name,
                                               const ozu::optional_t<std::uint32_t>& index) {
    auto command = control::CreateAction<FirewallDelRule>(locator);
    command->SetName(name);
    if (index) {
        command->SetIndex(*index);
    }
    return command;
}

}  // namespace qel::remote_actions

namespace qel::remote_actions {

result_t FirewallDelRule::ModifySettings(settings::FirewallSettings& /*settings*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
