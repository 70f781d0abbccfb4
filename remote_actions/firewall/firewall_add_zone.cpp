/*
 * Carries a zone name and an address as typed, then resolves the name to one of the settings'
 * address lists and hands that list and the address to AddZoneAddress.
 */
#include "remote_actions/firewall/firewall_add_zone.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "localization/tr_format.h"
#include "remote_actions/firewall/firewall_zones.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallAddZone::Create(ozu::IServiceLocator* locator, const std::string& zone,
                                               const std::string& address) {
    auto command = control::CreateAction<FirewallAddZone>(locator);
    command->SetZone(zone);
    command->SetAddress(address);
    return command;
}

result_t FirewallAddZone::ModifySettings(settings::FirewallSettings& settings) {
    settings::AddressList* list = ZoneList(settings, m_zone);
    // A null list means the text names no zone; it is refused before the address is looked at.
    if (list == nullptr) {
        throw InvalidSyntaxException(TrFormat(Msg::InvalidZoneName, 0, m_zone));
    }
    AddZoneAddress(*list, m_address);
    return ozu::sOk;
}

}  // namespace qel::remote_actions
