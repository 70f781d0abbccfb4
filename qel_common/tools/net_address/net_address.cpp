/*
 * Turns address text into numbers in layers. Small readers advance a position over a string view,
 * the two matchers build an IpAddress from what they read and return how much text it took, and
 * the string functions demand that the whole text was taken and throw otherwise. Readers signal
 * refusal with false and matchers with 0, so a matcher can also be used on text that continues
 * after the address. The address is read before the prefix, because its family decides the range
 * and the netmask that the prefix is checked against.
 */
#include "qel_common/tools/net_address/net_address.h"

#include <algorithm>
#include <array>
#include <boost/lexical_cast.hpp>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qel::tools {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

[[noreturn]] void RefuseAddress() {
    throw std::invalid_argument("AddressFromString");
}

[[noreturn]] void RefusePrefix() {
    throw std::invalid_argument("AddressPrefixFromLength");
}

// The value of a digit of `base` (up to 16), -1 for any other character.
template <typename CharT>
int DigitValue(CharT c, uint32_t base) noexcept {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = static_cast<int>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<int>(c - 'a') + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<int>(c - 'A') + 10;
    }
    // Drops digits too large for the base: "8" has the value 8, which is not below 8, so it is no
    // octal digit.
    return value < static_cast<int>(base) ? value : -1;
}

// Reads the run of `base` digits at `position`; false when there is none or its value exceeds max.
template <typename CharT>
bool ReadNumber(std::basic_string_view<CharT> text, size_t& position, uint32_t base, uint64_t max,
                uint64_t& value) noexcept {
    value = 0;
    const size_t start = position;
    for (int digit; position < text.size() && (digit = DigitValue(text[position], base)) >= 0; ++position) {
        value = value * base + static_cast<uint64_t>(digit);
        // Testing after each digit keeps the value within max before the next multiplication, so a
        // long run cannot overflow: with max 255, "99999" stops at 999. A refusal leaves
        // `position` inside the run.
        if (value > max) {
            return false;
        }
    }
    return position > start;
}

// False at or past the end, so callers can probe the next character without a bounds check of
// their own.
template <typename CharT>
bool At(std::basic_string_view<CharT> text, size_t position, char c) noexcept {
    return position < text.size() && text[position] == static_cast<CharT>(c);
}

template <typename CharT>
bool ReadIpv4Part(std::basic_string_view<CharT> text, size_t& position, uint32_t forms,
                  uint64_t& part) noexcept {
    if ((forms & address_forms::Ipv4AnyBase) != 0) {
        if (!At(text, position, '0')) {
            return ReadNumber(text, position, 10, 255, part);
        }
        ++position;
        if (At(text, position, 'x') || At(text, position, 'X')) {
            ++position;
            return ReadNumber(text, position, 16, 0xFF, part);
        }
        if (position == text.size() || DigitValue(text[position], 8) < 0) {
            part = 0;
            return true;
        }
        return ReadNumber(text, position, 8, 0377, part);
    }
    const size_t start = position;
    if (!ReadNumber(text, position, 10, 255, part)) {
        return false;
    }
    const size_t digits = position - start;
    if ((forms & address_forms::Ipv4LeadingZeros) != 0) {
        return digits <= 3;
    }
    // The strict form takes "0" but refuses "01" and "00", which other readers could take for
    // octal.
    return digits == 1 || text[start] != '0';
}

// The groups of one side of "::" (or of the whole address without one), appended to `groups`; the
// last group of the right side may be an IPv4 address, which stands for two groups.
template <typename CharT>
bool ReadIpv6Groups(std::basic_string_view<CharT> part, bool ipv4Tail, uint32_t forms,
                    std::array<uint16_t, 8>& groups, size_t& count) noexcept {
    using Text = std::basic_string_view<CharT>;
    if (part.empty()) {
        return true;
    }
    for (size_t start = 0;;) {
        const size_t colon = part.find(static_cast<CharT>(':'), start);
        const Text group = part.substr(start, colon == Text::npos ? Text::npos : colon - start);
        if (colon == Text::npos && ipv4Tail && group.find(static_cast<CharT>('.')) != Text::npos) {
            IpAddress ipv4;
            if (count > 6 || MatchIpv4Address(group, forms, &ipv4) != group.size()) {
                return false;
            }
            groups[count++] = static_cast<uint16_t>(ipv4.low >> 16);
            groups[count++] = static_cast<uint16_t>(ipv4.low);
            return true;
        }
        size_t position = 0;
        uint64_t value = 0;
        // The count is tested before anything is stored, which keeps the writes inside the eight
        // elements. The empty group that a single trailing ":" leaves is refused by ReadNumber, as
        // it has no digit.
        if (count > 7 || !ReadNumber(group, position, 16, 0xFFFF, value) || position != group.size() ||
            ((forms & address_forms::Ipv6LongGroups) == 0 && group.size() > 4)) {
            return false;
        }
        groups[count++] = static_cast<uint16_t>(value);
        if (colon == Text::npos) {
            return true;
        }
        start = colon + 1;
    }
}

// The address of a whole run of hexadecimal digits, colons and dots.
template <typename CharT>
bool ReadIpv6(std::basic_string_view<CharT> run, uint32_t forms, IpAddress& address) noexcept {
    using Text = std::basic_string_view<CharT>;
    const CharT compressionMark[] = {':', ':'};
    const Text compression(compressionMark, 2);
    std::array<uint16_t, 8> groups{};
    size_t count = 0;
    const size_t at = run.find(compression);
    if (at == Text::npos) {
        if (!ReadIpv6Groups(run, true, forms, groups, count) || count != 8) {
            return false;
        }
    } else {
        // Searching from at + 1 lets a second mark overlap the first, so ":::" is refused like
        // "1::2::3".
        if (run.find(compression, at + 1) != Text::npos) {
            return false;
        }
        std::array<uint16_t, 8> right{};
        size_t rightCount = 0;
        // An IPv4 address may only end the whole text, so the left side does not allow one. With
        // at most seven groups written, "::" is left with one zero group or more.
        if (!ReadIpv6Groups(run.substr(0, at), false, forms, groups, count) ||
            !ReadIpv6Groups(run.substr(at + 2), true, forms, right, rightCount) || count + rightCount > 7) {
            return false;
        }
        // "::" stands for the zero groups between the two sides.
        std::copy_n(right.begin(), rightCount, groups.end() - static_cast<std::ptrdiff_t>(rightCount));
    }
    address = {};
    // Groups 0 to 3 form `high` and 4 to 7 form `low`: "fe80::1" gives high 0xFE80000000000000 and
    // low 1.
    for (size_t i = 0; i < 4; ++i) {
        address.high = (address.high << 16) | groups[i];
        address.low = (address.low << 16) | groups[i + 4];
    }
    address.family = 6;
    return true;
}

uint8_t ParsePrefix(const std::string& text, const IpAddress& address) {
    uint32_t prefix = 0;
    if (!boost::conversion::try_lexical_convert(text, prefix)) {
        RefusePrefix();
    }
    if (address.family == 4) {
        if (prefix > 32 || (address.low & ~uint64_t{Ipv4MaskFromPrefix(static_cast<uint8_t>(prefix))}) != 0) {
            RefusePrefix();
        }
    } else {
        if (prefix > 128) {
            RefusePrefix();
        }
        const auto [lowMask, highMask] = Ipv6MaskFromPrefix(static_cast<uint8_t>(prefix));
        if ((address.low & ~lowMask) != 0 || (address.high & ~highMask) != 0) {
            RefusePrefix();
        }
    }
    return static_cast<uint8_t>(prefix);
}

}  // namespace

template <typename CharT>
size_t MatchIpv4Address(std::basic_string_view<CharT> text, uint32_t forms, IpAddress* address) noexcept {
    size_t position = 0;
    uint64_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && !At(text, position++, '.')) {
            return 0;
        }
        uint64_t octet = 0;
        if (!ReadIpv4Part(text, position, forms, octet)) {
            return 0;
        }
        value = (value << 8) | octet;
    }
    if (address != nullptr) {
        *address = {value, 0, 4};
    }
    return position;
}

template <typename CharT>
size_t MatchIpv6Address(std::basic_string_view<CharT> text, uint32_t forms, IpAddress* address) noexcept {
    size_t position = 0;
    while (position < text.size() &&
           (DigitValue(text[position], 16) >= 0 || text[position] == ':' || text[position] == '.')) {
        ++position;
    }
    // Parsing into a local keeps the caller's *address unchanged when the text is refused.
    IpAddress value;
    if (!ReadIpv6(text.substr(0, position), forms, value)) {
        return 0;
    }
    // The zone names an interface; it changes nothing about the address, so it is not kept.
    if (At(text, position, '%')) {
        // The zone number is read with its own cursor, so a failed read leaves `position` at the
        // "%". With Ipv6ZoneNumber, "fe80::1%7" gives 9 and "fe80::1%eth0" gives 7.
        size_t end = position + 1;
        uint64_t zone = 0;
        if ((forms & address_forms::Ipv6ZoneName) != 0) {
            position = text.size();
        } else if ((forms & address_forms::Ipv6ZoneNumber) != 0 &&
                   ReadNumber(text, end, 10, UINT32_MAX, zone)) {
            position = end;
        }
    }
    if (address != nullptr) {
        *address = value;
    }
    return position;
}

// The templates are defined only in this source, so a further character type needs its own
// instantiation here to link.
template size_t MatchIpv4Address(std::string_view, uint32_t, IpAddress*) noexcept;
template size_t MatchIpv4Address(std::u16string_view, uint32_t, IpAddress*) noexcept;
template size_t MatchIpv6Address(std::string_view, uint32_t, IpAddress*) noexcept;
template size_t MatchIpv6Address(std::u16string_view, uint32_t, IpAddress*) noexcept;

IpAddress AddressFromString(const char* text) {
    constexpr uint32_t kForms = address_forms::Ipv6ZoneName;
    const std::string_view view(text);
    IpAddress address;
    // Empty text needs its own test, because a matcher's 0 would equal its length. A partial match
    // such as "::1x" may fill `address`, but that value never leaves: the call throws unless one
    // matcher takes the whole text.
    if (view.empty() || (MatchIpv6Address(view, kForms, &address) != view.size() &&
                         MatchIpv4Address(view, kForms, &address) != view.size())) {
        RefuseAddress();
    }
    return address;
}

IpNetwork ParseNetworkAddress(const char* text) {
    IpNetwork network;
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr) {
        network.address = AddressFromString(text);
        network.prefixLength = network.address.family == 4 ? 32 : 128;
        return network;
    }
    network.address = AddressFromString(std::string(text, slash).c_str());
    network.prefixLength = ParsePrefix(std::string(slash + 1), network.address);
    return network;
}

IpNetworkWithMask NetworkFromString(const char* text) {
    const IpNetwork network = ParseNetworkAddress(text);
    return {MaskFromPrefix(network.address.family, network.prefixLength), network.address};
}

void SplitNetworkAddress(const char* text, IpAddress& address, uint8_t& prefixLength) {
    // Both outputs are written after parsing has succeeded, so they keep their values when it
    // throws.
    const IpNetwork network = ParseNetworkAddress(text);
    address = network.address;
    prefixLength = network.prefixLength;
}

uint32_t Ipv4MaskFromPrefix(uint8_t prefixLength) noexcept {
    // Prefix 0 would shift a 32-bit value by 32, which is undefined. Prefix 8 shifts by 24 and
    // gives 0xFF000000.
    if (prefixLength == 0) {
        return 0;
    }
    if (prefixLength >= 32) {
        return ~uint32_t{0};
    }
    return ~uint32_t{0} << (32 - prefixLength);
}

// Lengths 0 and 64 have their own branches because the formulas would shift by 64 there, which is
// undefined. Prefix 32 gives a high half of 0xFFFFFFFF00000000 and an empty low half; 96 fills the
// high half and gives that same value in the low one. Lengths above 128 count as 128.
std::pair<uint64_t, uint64_t> Ipv6MaskFromPrefix(uint8_t prefixLength) noexcept {
    if (prefixLength == 0) {
        return {0, 0};
    }
    if (prefixLength < 64) {
        return {0, kAllOnes << (64 - prefixLength)};
    }
    if (prefixLength == 64) {
        return {0, kAllOnes};
    }
    if (prefixLength < 128) {
        return {kAllOnes << (128 - prefixLength), kAllOnes};
    }
    return {kAllOnes, kAllOnes};
}

IpAddress MaskFromPrefix(uint32_t family, uint8_t prefixLength) noexcept {
    IpAddress mask;
    if (family == 4) {
        mask.low = Ipv4MaskFromPrefix(prefixLength);
        mask.family = 4;
    } else if (family == 6) {
        const auto [low, high] = Ipv6MaskFromPrefix(prefixLength);
        mask.low = low;
        mask.high = high;
        mask.family = 6;
    }
    return mask;
}

}  // namespace qel::tools
