#pragma once

// The edits of the firewall task's network zones: lists of address texts as the user typed them, two
// texts being one entry when they parse to one network. The command's thread.

#include <cstdint>
#include <string>

#include "ozu/containers/optional.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/tools/net_address/net_address.h"

namespace qel::remote_actions {

// The list of the zone named exactly "Trusted", "Local" or "Public"; null for any other name.
settings::AddressList* ZoneList(settings::FirewallSettings& settings, const std::string& zone);

// Whether the entry parses to the reference's family, address and prefix length. Throws
// std::invalid_argument for an entry that does not parse.
bool SameNetwork(const tools::IpNetwork& reference, const ozu::types::string16_t& entry);

// Appends the address as typed. Throws TaskManagementException "Zone address is already present" when
// the list holds its network, and InvalidSyntaxException (the address, "address") when the address or
// an entry compared with it does not parse.
void AddZoneAddress(settings::AddressList& list, const std::string& address);

// Removes the entry at the index, which must then be the address's network when an address is given,
// or else the first entry of the address's network. Throws TaskManagementException "Zone address is not
// found" when there is none and InvalidSyntaxException as AddZoneAddress.
void DelZoneAddress(settings::AddressList& list, const std::string& address,
                    const ozu::optional_t<std::uint32_t>& index);

}  // namespace qel::remote_actions
