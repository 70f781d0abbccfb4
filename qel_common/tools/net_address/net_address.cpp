#include "qel_common/tools/net_address/net_address.h"

#include <arpa/inet.h>

#include <boost/lexical_cast.hpp>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qel::tools {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};
// Longer than any IPv6 text; a longer address part is refused before it is copied.
constexpr size_t kMaxIpv6Text = 63;

[[noreturn]] void RefuseAddress() {
    throw std::invalid_argument("AddressFromString");
}

[[noreturn]] void RefusePrefix() {
    throw std::invalid_argument("AddressPrefixFromLength");
}

uint64_t ReadBigEndian64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

bool ParseIpv6(const char* text, IpAddress& address) {
    // The zone names an interface; it changes nothing about the address, so it is not kept.
    const char* zone = std::strchr(text, '%');
    const size_t length = zone != nullptr ? static_cast<size_t>(zone - text) : std::strlen(text);
    if (length > kMaxIpv6Text) {
        return false;
    }
    char part[kMaxIpv6Text + 1];
    std::memcpy(part, text, length);
    part[length] = '\0';
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, part, bytes) != 1) {
        return false;
    }
    address.high = ReadBigEndian64(bytes);
    address.low = ReadBigEndian64(bytes + 8);
    address.family = 6;
    return true;
}

bool ParseIpv4(const char* text, IpAddress& address) {
    unsigned char bytes[4];
    if (inet_pton(AF_INET, text, bytes) != 1) {
        return false;
    }
    address.low =
        (uint64_t{bytes[0]} << 24) | (uint64_t{bytes[1]} << 16) | (uint64_t{bytes[2]} << 8) | bytes[3];
    address.high = 0;
    address.family = 4;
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

IpAddress AddressFromString(const char* text) {
    IpAddress address;
    if (!ParseIpv6(text, address) && !ParseIpv4(text, address)) {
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
    const IpNetwork network = ParseNetworkAddress(text);
    address = network.address;
    prefixLength = network.prefixLength;
}

uint32_t Ipv4MaskFromPrefix(uint8_t prefixLength) noexcept {
    if (prefixLength == 0) {
        return 0;
    }
    if (prefixLength >= 32) {
        return ~uint32_t{0};
    }
    return ~uint32_t{0} << (32 - prefixLength);
}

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
