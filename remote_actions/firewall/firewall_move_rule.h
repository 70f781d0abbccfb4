#pragma once

// FirewallMoveRule: `-F --move-rule [--name <string>] [--index <index>] [--at <index>]`, one packet rule
// of the firewall task, found as FirewallDelRule finds it, moved to the position (firewall_action.h).

#include <cstdint>
#include <string>

#include "ozu/containers/optional.h"
#include "remote_actions/firewall/firewall_action.h"

namespace qel::remote_actions {

class FirewallMoveRule : public FirewallAction {
public:
    explicit FirewallMoveRule(ozu::IServiceLocator* locator) : FirewallAction(locator) {}

    // The command with the name as typed (empty when not given), the index when given and the position
    // (kNoPosition: to the end). Throws InternalOzuException "Cannot create instance" when the object
    // cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& name,
                                         const ozu::optional_t<std::uint32_t>& index, std::uint32_t position);

    void SetName(const std::string& name) { m_name = name; }
    void SetIndex(std::uint32_t index) { m_index = index; }
    void SetPosition(std::uint32_t position) { m_position = position; }

    const std::string& Name() const { return m_name; }
    const ozu::optional_t<std::uint32_t>& Index() const { return m_index; }
    std::uint32_t Position() const { return m_position; }

protected:
    result_t ModifySettings(settings::FirewallSettings& settings) override;

private:
    std::string m_name;
    ozu::optional_t<std::uint32_t> m_index;
    std::uint32_t m_position = kNoPosition;
};

}  // namespace qel::remote_actions
