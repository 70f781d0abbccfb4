/*
 * Removes one packet rule, leaving the choice of it by index or name to FindPacketRule.
 */
#include "remote_actions/firewall/firewall_del_rule.h"

#include <algorithm>
#include <utility>

#include "control/create_action/create_action.h"
#include "remote_actions/firewall/firewall_rules.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallDelRule::Create(ozu::IServiceLocator* locator, const std::string& name,
                                               const ozu::optional_t<std::uint32_t>& index) {
    auto command = control::CreateAction<FirewallDelRule>(locator);
    command->SetName(name);
    // Without an index m_index stays unset, which makes FindPacketRule search by name.
    if (index) {
        command->SetIndex(*index);
    }
    return command;
}

result_t FirewallDelRule::ModifySettings(settings::FirewallSettings& settings) {
    auto& rules = settings.packetRules;
    // FindPacketRule throws when nothing fits, so erase gets an existing position.
    rules.erase(rules.begin() + FindPacketRule(rules, m_name, m_index));
    return ozu::sOk;
}

}  // namespace qel::remote_actions
