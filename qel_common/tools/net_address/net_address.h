#pragma once

// Host and network addresses written as text ("192.168.0.1", "fe80::1%eth0", "10.0.0.0/8",
// "2001:db8::/32") turned into numbers, with their netmasks, and the one grammar of IPv4 and IPv6
// addresses that every reader of address text uses, with the forms each reader accepts. Stateless;
// any thread may call these.
//
// Every refusal of the string functions is a std::invalid_argument whose text names the step that
// refused the input: "AddressFromString" for the address, "AddressPrefixFromLength" for the prefix
// (its form, its range, or host bits outside it). The input itself is never part of the text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace qel::tools {

// The forms of address text that MatchIpv4Address and MatchIpv6Address accept beyond the strict ones:
// four "."-separated decimal octets up to 255 without leading zeros; up to eight ":"-separated groups
// of one to four hexadecimal digits with at most one "::" (which stands for one or more zero groups),
// the last two groups possibly written as an IPv4 address; no zone.
namespace address_forms {
enum Type : uint32_t {
    Strict = 0,
    // An IPv4 octet of one to three decimal digits, leading zeros included ("010.0.0.1").
    Ipv4LeadingZeros = 1,
    // An IPv4 part in decimal without a leading zero, in octal after "0" or in hexadecimal after "0x"
    // or "0X", at most 255 ("0x0A.0.0.010"). Takes precedence over Ipv4LeadingZeros.
    Ipv4AnyBase = 2,
    // An IPv6 group of any number of hexadecimal digits up to 0xFFFF ("00000001").
    Ipv6LongGroups = 4,
    // After an IPv6 address, "%" and an interface name, which is the whole rest of the text.
    Ipv6ZoneName = 8,
    // After an IPv6 address, "%" and a decimal number up to 4294967295. Ipv6ZoneName takes precedence.
    Ipv6ZoneNumber = 16,
};
}  // namespace address_forms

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

// The length of the IPv4 address at the front of `text`, 0 when the text does not begin with one; the
// address in *address when it is not null. Each part is the longest run of its digits: "1.2.3.4x"
// gives 7, "1.2.3.1000" gives 0.
template <typename CharT>
size_t MatchIpv4Address(std::basic_string_view<CharT> text, uint32_t forms,
                        IpAddress* address = nullptr) noexcept;

// The length of the IPv6 address at the front of `text`, with its zone when the forms allow it and it is
// well formed, 0 when the text does not begin with an address; the address (without the zone) in *address
// when it is not null. The address is the longest run of hexadecimal digits, colons and dots at the front,
// read as a whole: "::1]" gives 3, "1::2::3" gives 0. Both matchers are defined for char and char16_t.
template <typename CharT>
size_t MatchIpv6Address(std::basic_string_view<CharT> text, uint32_t forms,
                        IpAddress* address = nullptr) noexcept;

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
