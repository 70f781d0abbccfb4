/*
 * Checks how IPv4 and IPv6 text becomes a family of 4 or 6 with two 64-bit halves, and how prefix
 * lengths become netmasks. Full-text parsing throws invalid_argument with the name of the failing
 * step, and the address is judged before the prefix, so "bad/8" fails as an address. The matchers
 * instead read an address at the front of a text in selectable forms and return its length, 0
 * meaning none. A network is accepted only if its address has no bits set beyond the prefix.
 */
#include "qel_common/tools/net_address/net_address.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qel::tools {
namespace {

constexpr uint64_t kOnes = ~uint64_t{0};

// An IPv4 address sits in the lower 32 bits of the low half, with the high half 0. For IPv6 the
// high half holds the first four groups.
struct AcceptedCase {
    const char* text;
    uint32_t family;
    uint8_t prefix;
    uint64_t high;
    uint64_t low;
};

// An address without a prefix counts as a network of one, 32 or 128 bits long. The zone after "%"
// is dropped, so "fe80::1%eth0" and "fe80::1%7" give equal results. The prefix number may carry a
// sign or leading zeros: "+8", "-0" and "008" pass. With /65 the top bit of the low half still
// belongs to the network, so 8000 as fifth group is allowed.
TEST(ParseNetworkAddressTest, AcceptsAddressesAndNetworks) {
    const AcceptedCase cases[] = {
        {"192.168.1.1", 4, 32, 0, 0xC0A80101},
        {"255.255.255.255", 4, 32, 0, 0xFFFFFFFF},
        {"::1", 6, 128, 0, 1},
        {"fe80::1%eth0", 6, 128, 0xFE80000000000000, 1},
        {"fe80::1%7", 6, 128, 0xFE80000000000000, 1},
        {"2001:db8::1%x", 6, 128, 0x20010DB800000000, 1},
        {"ff02::1%lo", 6, 128, 0xFF02000000000000, 1},
        {"::ffff:1.2.3.4", 6, 128, 0, 0x0000FFFF01020304},
        {"::1.2.3.4", 6, 128, 0, 0x01020304},
        {"1:2:3:4:5:6:1.2.3.4", 6, 128, 0x0001000200030004, 0x0005000601020304},
        {"1:2:3:4:5:6:7::", 6, 128, 0x0001000200030004, 0x0005000600070000},
        {"FE80::AbCd", 6, 128, 0xFE80000000000000, 0xABCD},
        {"0000:0000::0001", 6, 128, 0, 1},
        {"fe80::1%", 6, 128, 0xFE80000000000000, 1},     // an empty zone
        {"fe80::1%a%b", 6, 128, 0xFE80000000000000, 1},  // the zone is the rest of the text
        {"0.0.0.0", 4, 32, 0, 0},
        {"10.0.0.0/8", 4, 8, 0, 0x0A000000},
        {"0.0.0.0/0", 4, 0, 0, 0},
        {"1.2.3.4/32", 4, 32, 0, 0x01020304},
        {"10.0.0.0/+8", 4, 8, 0, 0x0A000000},
        {"0.0.0.0/-0", 4, 0, 0, 0},
        {"10.0.0.0/008", 4, 8, 0, 0x0A000000},
        {"2001:db8::/32", 6, 32, 0x20010DB800000000, 0},
        {"::/0", 6, 0, 0, 0},
        {"2001:db8::1/128", 6, 128, 0x20010DB800000000, 1},
        {"2001:db8:0:0:8000::/65", 6, 65, 0x20010DB800000000, 0x8000000000000000},
    };
    for (const auto& c : cases) {
        const IpNetwork network = ParseNetworkAddress(c.text);
        EXPECT_EQ(network.address.family, c.family) << c.text;
        EXPECT_EQ(network.prefixLength, c.prefix) << c.text;
        EXPECT_EQ(network.address.high, c.high) << c.text;
        EXPECT_EQ(network.address.low, c.low) << c.text;
    }
}

TEST(ParseNetworkAddressTest, RefusesWithTheNameOfTheStep) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "AddressFromString"},
        {"/24", "AddressFromString"},
        {"1.2.3.4%eth0", "AddressFromString"},
        {"01.2.3.4", "AddressFromString"},
        {"1.2.3", "AddressFromString"},
        {"256.0.0.1", "AddressFromString"},
        {"host.example", "AddressFromString"},
        {" 1.2.3.4", "AddressFromString"},
        {"1:2:3:4:5:6:7:8:9", "AddressFromString"},
        {"bad/8", "AddressFromString"},
        {"1.2.3.04", "AddressFromString"},
        {"1.2.3.4.", "AddressFromString"},
        {"1..2.3", "AddressFromString"},
        {"1.2.3.4.5", "AddressFromString"},
        {"0x1.2.3.4", "AddressFromString"},
        {"1.2.3.4 ", "AddressFromString"},
        {"00001::", "AddressFromString"},
        {"::ffff:01.2.3.4", "AddressFromString"},
        {"::1.2.3", "AddressFromString"},
        {"1.2.3.4::", "AddressFromString"},
        {"1:2:3:4:5:6:7:1.2.3.4", "AddressFromString"},
        {"1:2:3:4:5:6:7", "AddressFromString"},
        {"1:2:3:4:5:6:7:8::", "AddressFromString"},
        {":1::", "AddressFromString"},
        {"1:::2", "AddressFromString"},
        {"1::2::3", "AddressFromString"},
        {"::g", "AddressFromString"},
        {"::1 ", "AddressFromString"},
        {"[::1]", "AddressFromString"},
        {"%eth0", "AddressFromString"},
        {"10.0.0.1/8", "AddressPrefixFromLength"},
        {"1.2.3.4/33", "AddressPrefixFromLength"},
        {"2001:db8::1/64", "AddressPrefixFromLength"},
        {"::/129", "AddressPrefixFromLength"},
        {"10.0.0.0/-8", "AddressPrefixFromLength"},
        {"10.0.0.0/", "AddressPrefixFromLength"},
        {"10.0.0.0/ 8", "AddressPrefixFromLength"},
        {"10.0.0.0/8 ", "AddressPrefixFromLength"},
        {"10.0.0.0/8/9", "AddressPrefixFromLength"},
        {"10.0.0.0/x", "AddressPrefixFromLength"},
        {"10.0.0.0/4294967304", "AddressPrefixFromLength"},
    };
    for (const auto& [text, step] : cases) {
        try {
            ParseNetworkAddress(text);
            // Records the failure without leaving the test, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), step) << text;
        }
    }
}

// Length is no reason to refuse a zone, here 100 characters. The address part gets no such leeway:
// a group of 64 zeros is refused although its value is 0.
TEST(ParseNetworkAddressTest, LongZoneIsDroppedButLongAddressIsRefused) {
    const std::string text = "fe80::1%" + std::string(100, 'z');
    EXPECT_EQ(ParseNetworkAddress(text.c_str()).address.family, 6u);
    const std::string longAddress = std::string(64, '0') + "::1";
    EXPECT_THROW(AddressFromString((longAddress + "%eth0").c_str()), std::invalid_argument);
}

TEST(AddressGrammarTest, MatchesTheAddressAtTheFrontInTheAskedForms) {
    namespace forms = address_forms;
    // Each text goes through both matchers, so a row also shows that an address of one family is
    // not taken for the other.
    struct Case {
        const char* text;
        uint32_t forms;
        size_t ipv4;   // the length MatchIpv4Address gives
        size_t ipv6;   // the length MatchIpv6Address gives
        uint64_t low;  // of the longer match
    };
    const Case cases[] = {
        {"1.2.3.4x", forms::Strict, 7, 0, 0x01020304},
        {"1.2.3.1000", forms::Ipv4LeadingZeros, 0, 0, 0},
        {"010.0.0.1", forms::Strict, 0, 0, 0},
        {"010.0.0.1", forms::Ipv4LeadingZeros, 9, 0, 0x0A000001},
        {"010.0.0.1", forms::Ipv4AnyBase, 9, 0, 0x08000001},
        {"0x0A.0.0.010", forms::Ipv4AnyBase, 12, 0, 0x0A000008},
        {"::1]", forms::Strict, 0, 3, 1},
        {"::ffff:010.0.0.1", forms::Strict, 0, 0, 0},
        {"::ffff:010.0.0.1", forms::Ipv4AnyBase, 0, 16, 0x0000FFFF08000001},
        {"fe80::1%eth0", forms::Strict, 0, 7, 1},
        {"fe80::1%eth0", forms::Ipv6ZoneName, 0, 12, 1},
        {"fe80::1%eth0", forms::Ipv6ZoneNumber, 0, 7, 1},
        {"fe80::1%42/64", forms::Ipv6ZoneNumber, 0, 10, 1},
        {"1:00000002::", forms::Strict, 0, 0, 0},
        {"1:00000002::", forms::Ipv6LongGroups, 0, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string_view text(c.text);
        IpAddress ipv4;
        IpAddress ipv6;
        EXPECT_EQ(MatchIpv4Address(text, c.forms, &ipv4), c.ipv4);
        EXPECT_EQ(MatchIpv6Address(text, c.forms, &ipv6), c.ipv6);
        if (c.ipv4 != 0) {
            // The order of the fields is low, high, family, unlike the high-first order of
            // AcceptedCase.
            EXPECT_EQ(ipv4, (IpAddress{c.low, 0, 4}));
        }
        if (c.ipv6 != 0) {
            EXPECT_EQ(ipv6.low, c.low);
            EXPECT_EQ(ipv6.family, 6u);
        }
        // The wide form reads the same.
        const std::u16string wide(text.begin(), text.end());
        // The output pointer can be left out when only the length matters.
        EXPECT_EQ(MatchIpv4Address(std::u16string_view(wide), c.forms), c.ipv4);
        EXPECT_EQ(MatchIpv6Address(std::u16string_view(wide), c.forms), c.ipv6);
    }
}

// Without a prefix the mask is all ones over the full width of the family.
TEST(NetworkFromStringTest, GivesTheNetmaskWithTheAddress) {
    const IpNetworkWithMask v4 = NetworkFromString("192.168.0.0/16");
    EXPECT_EQ(v4.mask, (IpAddress{0xFFFF0000, 0, 4}));
    EXPECT_EQ(v4.address, (IpAddress{0xC0A80000, 0, 4}));

    const IpNetworkWithMask v6 = NetworkFromString("2001:db8::");
    EXPECT_EQ(v6.mask, (IpAddress{kOnes, kOnes, 6}));

    IpAddress address;
    uint8_t prefix = 0;
    SplitNetworkAddress("10.0.0.0/8", address, prefix);
    EXPECT_EQ(address, (IpAddress{0x0A000000, 0, 4}));
    EXPECT_EQ(prefix, 8);
    // The out-parameter form refuses bits beyond the prefix as well.
    EXPECT_THROW(SplitNetworkAddress("10.0.0.1/8", address, prefix), std::invalid_argument);
}

// A length of 0 needs care, since shifting a 32-bit value by 32 is undefined in C++. Lengths above
// the width count as the full width, so 200 gives the same mask as 32. For IPv6 the high half
// fills first: 65 sets all of it and only the top bit of the low half.
TEST(NetmaskTest, MasksFromPrefixLengths) {
    const std::pair<uint8_t, uint32_t> v4[] = {{0, 0},           {1, 0x80000000},  {8, 0xFF000000},
                                               {31, 0xFFFFFFFE}, {32, 0xFFFFFFFF}, {200, 0xFFFFFFFF}};
    for (const auto& [prefix, mask] : v4) {
        // The cast prints the length as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(Ipv4MaskFromPrefix(prefix), mask) << int(prefix);
    }
    struct V6 {
        uint8_t prefix;
        uint64_t low;
        uint64_t high;
    };
    const V6 v6[] = {
        {0, 0, 0},
        {1, 0, 0x8000000000000000},
        {63, 0, 0xFFFFFFFFFFFFFFFE},
        {64, 0, kOnes},
        {65, 0x8000000000000000, kOnes},
        {127, 0xFFFFFFFFFFFFFFFE, kOnes},
        {128, kOnes, kOnes},
        {255, kOnes, kOnes},
    };
    for (const auto& c : v6) {
        // The pair holds the low half first.
        EXPECT_EQ(Ipv6MaskFromPrefix(c.prefix), std::make_pair(c.low, c.high)) << int(c.prefix);
    }
    EXPECT_EQ(MaskFromPrefix(4, 24), (IpAddress{0xFFFFFF00, 0, 4}));
    EXPECT_EQ(MaskFromPrefix(6, 64), (IpAddress{0, kOnes, 6}));
    // An unknown family gives family 0 instead of an exception, so callers have to look at the
    // field.
    EXPECT_EQ(MaskFromPrefix(5, 24).family, 0u);
}

}  // namespace
}  // namespace qel::tools
