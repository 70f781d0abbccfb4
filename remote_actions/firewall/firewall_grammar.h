#pragma once

// The texts of a packet rule as the user types them (`-F --add-rule`): actions, protocols, directions,
// addresses with optional port ranges. Each refusal is an InvalidSyntaxException whose text names the
// option. Stateless apart from the grammar, built once; any thread.

#include <cstdint>
#include <string>

#include "ozu/strings/string.h"
#include "qel_common/settings/firewall_settings.h"

namespace qel::remote_actions {

// The rule of the six option texts (an empty text is an absent option) that will stand at position.
settings::PacketRule MakePacketRule(const std::string& name, const std::string& action,
                                    const std::string& protocol, const std::string& direction,
                                    const std::string& remote, const std::string& local,
                                    std::uint32_t position);

// The address and the port part of an address option (the port part empty when there is none): "any",
// "trusted", "local", "public" in any case, an IPv4 or IPv6 address with an optional prefix, or a
// bracketed IPv6 one, then optionally ":" and a port or a range. False when the whole text is no such
// value.
bool SplitAddressAndPorts(const std::string& text, std::string& address, std::string& ports);

// A port part in its plain decimal form into ports; refuses (option, value) a number above 65535 or a
// range whose end is below its start.
void ParsePortRange(const char* option, const std::string& value, const std::string& portPart,
                    ozu::types::string16_t& ports);
std::uint32_t ParsePortNumber(const char* option, const std::string& value, const std::string& digits);

// The address part into member: a zone keyword ("Trusted", "Local", "Public"; the remote side only),
// "any" as "Any", anything else through StoreAddress.
void SetRemoteAddress(const std::string& value, const std::string& address, ozu::types::string16_t& member);
void SetLocalAddress(const std::string& value, const std::string& address, ozu::types::string16_t& member);
// The address part as typed, when it is an address or network; refuses (option, value) otherwise.
void StoreAddress(const char* option, const std::string& value, const std::string& address,
                  ozu::types::string16_t& member);

}  // namespace qel::remote_actions
