#pragma once

// The lookup of a packet rule of the firewall task by its position, its name or both. The command's
// thread.

#include <cstdint>
#include <string>

#include "ozu/containers/optional.h"
#include "qel_common/settings/firewall_settings.h"

namespace qel::remote_actions {

// The index of the rule: the one at index (bearing the name, when one is given), else the one rule of
// that exact name. Throws TaskManagementException "Packet rule not found", or "Too many packet rules
// with name '<name>'" when the name alone names several.
std::uint32_t FindPacketRule(const ozu::types::vector_t<settings::PacketRule>& rules, const std::string& name,
                             const ozu::optional_t<std::uint32_t>& index);

}  // namespace qel::remote_actions
