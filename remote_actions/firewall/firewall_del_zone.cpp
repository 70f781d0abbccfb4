/*
 * Removes an entry from one zone list: ModifySettings resolves the zone name, then passes the list
 * with the address and index to DelZoneAddress.
 */
#include "remote_actions/firewall/firewall_del_zone.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "localization/tr_format.h"
#include "remote_actions/firewall/firewall_zones.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallDelZone::Create(ozu::IServiceLocator* locator, const std::string& zone,
                                               const std::string& address,
                                               const ozu::optional_t<std::uint32_t>& index) {
    auto command = control::CreateAction<FirewallDelZone>(locator);
    command->SetZone(zone);
    command->SetAddress(address);
    // The index is set only when given, so that 0, a real index, stays distinct from none.
    if (index) {
        command->SetIndex(*index);
    }
    return command;
}

result_t FirewallDelZone::ModifySettings(settings::FirewallSettings& settings) {
    settings::AddressList* list = ZoneList(settings, m_zone);
    // An unknown zone is refused as a bad value of the zone option, before any list is changed.
    if (list == nullptr) {
        throw InvalidSyntaxException(TrFormat(Msg::InvalidValueForOption2, 0, m_zone, "zone"));
    }
    DelZoneAddress(*list, m_address, m_index);
    return ozu::sOk;
}

}  // namespace qel::remote_actions
