#include "remote_actions/firewall/firewall_add_rule.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallAddRule::Create(ozu::IServiceLocator* locator, const std::string& name,
                                               const std::string& action, const std::string& protocol,
                                               const std::string& direction, const std::string& remote,
                                               const std::string& local, std::uint32_t position) {
    auto command = control::CreateAction<FirewallAddRule>(locator);
    command->SetName(name);
    command->SetAction(action);
    command->SetProtocol(protocol);
    command->SetDirection(direction);
    command->SetRemote(remote);
    command->SetLocal(local);
    command->SetPosition(position);
    return command;
}

}  // namespace qel::remote_actions

namespace qel::remote_actions {

result_t FirewallAddRule::ModifySettings(settings::FirewallSettings& /*settings*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
