/*
 * Keeps the option texts of a new packet rule as typed and parses them only in ModifySettings,
 * through MakePacketRule, before inserting the result into the task's rule list. A bad word is
 * therefore refused there, not in Create.
 */
#include "remote_actions/firewall/firewall_add_rule.h"

#include <algorithm>
#include <utility>

#include "control/create_action/create_action.h"
#include "remote_actions/firewall/firewall_grammar.h"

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

result_t FirewallAddRule::ModifySettings(settings::FirewallSettings& settings) {
    auto& rules = settings.packetRules;
    const auto size = static_cast<std::uint32_t>(rules.size());
    // A position past the end means the end: with three rules, 10 becomes 3 and 1 stays 1. The
    // clamped value also numbers an unnamed rule.
    const std::uint32_t position = std::min(m_position, size);
    settings::PacketRule rule =
        MakePacketRule(m_name, m_action, m_protocol, m_direction, m_remote, m_local, position);
    // Inserted only once fully built, so a refused text leaves the list untouched.
    rules.insert(rules.begin() + position, std::move(rule));
    return ozu::sOk;
}

}  // namespace qel::remote_actions
