#pragma once

// Settings of the firewall task ("Firewall"): the default actions, the packet rules in the order they
// apply, and the addresses of the three network zones. Defaults are those of a new task. Plain
// values; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

// One packet rule. Ports, ICMP values and addresses are texts; "Any" leaves a part unrestricted,
// and a remote address may also name a zone ("Trusted", "Local", "Public").
struct PacketRule {
    ozu::types::string16_t name;
    qel::types::PacketAction::Type action = qel::types::PacketAction::Allow;
    qel::types::PacketDirection::Type direction = qel::types::PacketDirection::IncomingOutgoing;
    qel::types::PacketProtocol::Type protocol = qel::types::PacketProtocol::Any;
    ozu::types::string16_t remotePorts{u"Any"};
    ozu::types::string16_t localPorts{u"Any"};
    ozu::types::string16_t icmpType{u"Any"};
    ozu::types::string16_t icmpCode{u"Any"};
    ozu::types::string16_t remoteAddress{u"Any"};
    ozu::types::string16_t localAddress{u"Any"};
    bool flag1 = false;  // kept as read; a new rule leaves it clear
};

// The addresses of one network zone: IPv4 or IPv6 addresses, each optionally with "/" and a prefix.
struct AddressList {
    ozu::types::vector_t<ozu::types::string16_t> address;
};

struct FirewallSettings {
    qel::types::PacketAction::Type defaultIncomingAction = qel::types::PacketAction::Allow;
    qel::types::PacketAction::Type defaultIncomingPacketAction = qel::types::PacketAction::Allow;
    bool flag1 = true;
    ozu::types::vector_t<PacketRule> packetRules;
    AddressList networkZonesTrusted;
    AddressList networkZonesLocal;
    AddressList networkZonesPublic;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::PacketRule> {
    using T = qel::settings::PacketRule;
    static constexpr ozu::types::serid_t kId = 0x3C5A0002;
    static constexpr const char* kName = "qel::settings::PacketRule";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, name, "Name"),
                                               OZU_META_NAMED_FIELD(T, action, "Action"),
                                               OZU_META_NAMED_FIELD(T, direction, "Direction"),
                                               OZU_META_NAMED_FIELD(T, protocol, "Protocol"),
                                               OZU_META_NAMED_FIELD(T, remotePorts, "RemotePorts"),
                                               OZU_META_NAMED_FIELD(T, localPorts, "LocalPorts"),
                                               OZU_META_NAMED_FIELD(T, icmpType, "ICMPType"),
                                               OZU_META_NAMED_FIELD(T, icmpCode, "ICMPCode"),
                                               OZU_META_NAMED_FIELD(T, remoteAddress, "RemoteAddress"),
                                               OZU_META_NAMED_FIELD(T, localAddress, "LocalAddress"),
                                               OZU_META_NAMED_FIELD(T, flag1, "Flag1")};
};

template <>
struct ozu::meta::Described<qel::settings::AddressList> {
    using T = qel::settings::AddressList;
    static constexpr ozu::types::serid_t kId = 0x3C5A0003;
    static constexpr const char* kName = "qel::settings::AddressList";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, address, "Address")};
};

template <>
struct ozu::meta::Described<qel::settings::FirewallSettings> {
    using T = qel::settings::FirewallSettings;
    static constexpr ozu::types::serid_t kId = 0xE758C2E5;
    static constexpr const char* kName = "qel::settings::FirewallSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, defaultIncomingAction, "DefaultIncomingAction"),
                   OZU_META_NAMED_FIELD(T, defaultIncomingPacketAction, "DefaultIncomingPacketAction"),
                   OZU_META_NAMED_FIELD(T, flag1, "Flag1"),
                   OZU_META_NAMED_FIELD(T, packetRules, "PacketRules"),
                   OZU_META_NAMED_FIELD(T, networkZonesTrusted, "NetworkZonesTrusted"),
                   OZU_META_NAMED_FIELD(T, networkZonesLocal, "NetworkZonesLocal"),
                   OZU_META_NAMED_FIELD(T, networkZonesPublic, "NetworkZonesPublic")};
};
