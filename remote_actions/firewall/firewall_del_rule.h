#pragma once

// FirewallDelRule: `-F --del-rule [--name <string>] [--index <index>]`, the removal of one packet rule
// of the firewall task: the rule at the index (which must then bear a name given too), else the one
// rule of that name (firewall_action.h).

#include <cstdint>
#include <string>

#include "ozu/containers/optional.h"
#include "remote_actions/firewall/firewall_action.h"

namespace qel::remote_actions {

class FirewallDelRule : public FirewallAction {
public:
    explicit FirewallDelRule(ozu::IServiceLocator* locator) : FirewallAction(locator) {}

    // The command with the name as typed (empty when not given) and the index, when given. Throws
    // InternalOzuException "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& name,
                                         const ozu::optional_t<std::uint32_t>& index);

    void SetName(const std::string& name) { m_name = name; }
    void SetIndex(std::uint32_t index) { m_index = index; }

    const std::string& Name() const { return m_name; }
    const ozu::optional_t<std::uint32_t>& Index() const { return m_index; }

protected:
    result_t ModifySettings(settings::FirewallSettings& settings) override;

private:
    std::string m_name;
    ozu::optional_t<std::uint32_t> m_index;
};

}  // namespace qel::remote_actions
