#pragma once

// Host and network addresses written as text ("192.168.0.1", "fe80::1%eth0", "10.0.0.0/8",
// "2001:db8::/32") turned into numbers, with their netmasks. Stateless; any thread may call these.
//
// Every refusal is a std::invalid_argument whose text names the step that refused the input:
// "AddressFromString" for the address, "AddressPrefixFromLength" for the prefix (its form, its
// range, or host bits outside it). The input itself is never part of the text.

#include <cstdint>
#include <utility>

namespace qel::tools {

// An IPv6 address fills all 128 bits; an IPv4 address the low 32 bits of `low`. The first byte of
// the address as written is the most significant byte of the value.
struct IpAddress {
    uint64_t low = 0;
    uint64_t high = 0;
    uint32_t family = 0;  // 4, 6, or 0 for no address

    bool operator==(const IpAddress&) const = default;
};

struct IpNetwork {
    uint8_t prefixLength = 0;
    IpAddress address;

    bool operator==(const IpNetwork&) const = default;
};

struct IpNetworkWithMask {
    IpAddress mask;
    IpAddress address;

    bool operator==(const IpNetworkWithMask&) const = default;
};

// One address, IPv6 tried first. An IPv6 zone ("%eth0", "%7") is accepted and dropped; IPv4 takes
// only the strict dotted form (no leading zeros). REQUIRES: `text` is not null.
IpAddress AddressFromString(const char* text);
// An address with an optional "/prefix"; without one the prefix covers the whole address. Host bits
// outside the prefix are refused, not cleared: "10.1.2.3/8" is invalid.
IpNetwork ParseNetworkAddress(const char* text);
// ParseNetworkAddress with the netmask of its family and prefix.
IpNetworkWithMask NetworkFromString(const char* text);
void SplitNetworkAddress(const char* text, IpAddress& address, uint8_t& prefixLength);

// The netmask of `family` (4 or 6); family 0 for any other family.
IpAddress MaskFromPrefix(uint32_t family, uint8_t prefixLength) noexcept;
uint32_t Ipv4MaskFromPrefix(uint8_t prefixLength) noexcept;
// (low, high) halves.
std::pair<uint64_t, uint64_t> Ipv6MaskFromPrefix(uint8_t prefixLength) noexcept;

}  // namespace qel::tools
