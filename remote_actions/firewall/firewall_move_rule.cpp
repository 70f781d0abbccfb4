/*
 * Moves one packet rule, chosen by FindPacketRule, by taking it out of the list and inserting it
 * again at the wanted position.
 */
#include "remote_actions/firewall/firewall_move_rule.h"

#include <algorithm>
#include <utility>

#include "control/create_action/create_action.h"
#include "remote_actions/firewall/firewall_rules.h"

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

result_t FirewallMoveRule::ModifySettings(settings::FirewallSettings& settings) {
    auto& rules = settings.packetRules;
    const std::uint32_t index = FindPacketRule(rules, m_name, m_index);
    // The position counts in the list without the rule: moving index 0 of A, B, C, D to 2 gives B,
    // C, A, D.
    settings::PacketRule rule = std::move(rules[index]);
    rules.erase(rules.begin() + index);
    const auto size = static_cast<std::uint32_t>(rules.size());
    // The size is taken after the erase, so a position too large puts the rule last.
    rules.insert(rules.begin() + std::min(m_position, size), std::move(rule));
    return ozu::sOk;
}

}  // namespace qel::remote_actions
