#pragma once

// FirewallAddZone: `-F --add-zone <zone> --address <address>`, an address or network appended to one
// of the firewall task's zones, Trusted, Local or Public (firewall_action.h).

#include <string>

#include "remote_actions/firewall/firewall_action.h"

namespace qel::remote_actions {

class FirewallAddZone : public FirewallAction {
public:
    explicit FirewallAddZone(ozu::IServiceLocator* locator) : FirewallAction(locator) {}

    // The command with the zone and the address as typed. Throws InternalOzuException "Cannot create
    // instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& zone,
                                         const std::string& address);

    void SetZone(const std::string& zone) { m_zone = zone; }
    void SetAddress(const std::string& address) { m_address = address; }

    const std::string& Zone() const { return m_zone; }
    const std::string& Address() const { return m_address; }

protected:
    result_t ModifySettings(settings::FirewallSettings& settings) override;

private:
    std::string m_zone;
    std::string m_address;
};

}  // namespace qel::remote_actions
