#pragma once

// FirewallDelZone: `-F --del-zone <zone> [--address <address>] [--index <index>]`, one entry removed
// from a zone of the firewall task: the entry at the index (which must then be the network of an
// address given too), else the first entry of the address's network (firewall_action.h).

#include <cstdint>
#include <string>

#include "ozu/containers/optional.h"
#include "remote_actions/firewall/firewall_action.h"

namespace qel::remote_actions {

class FirewallDelZone : public FirewallAction {
public:
    explicit FirewallDelZone(ozu::IServiceLocator* locator) : FirewallAction(locator) {}

    // The command with the zone and the address as typed (the address empty when not given) and the
    // index, when given. Throws InternalOzuException "Cannot create instance" when the object cannot be
    // made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& zone,
                                         const std::string& address,
                                         const ozu::optional_t<std::uint32_t>& index);

    void SetZone(const std::string& zone) { m_zone = zone; }
    void SetAddress(const std::string& address) { m_address = address; }
    void SetIndex(std::uint32_t index) { m_index = index; }

    const std::string& Zone() const { return m_zone; }
    const std::string& Address() const { return m_address; }
    const ozu::optional_t<std::uint32_t>& Index() const { return m_index; }

protected:
    result_t ModifySettings(settings::FirewallSettings& settings) override;

private:
    std::string m_zone;
    std::string m_address;
    ozu::optional_t<std::uint32_t> m_index;
};

}  // namespace qel::remote_actions
