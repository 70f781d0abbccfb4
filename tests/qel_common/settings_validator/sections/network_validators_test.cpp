/*
 * Checks the validators for packet rules, firewall zones, excluded addresses, intrusion settings,
 * container engines and device rule schedules. Small builders at the top turn short arguments into
 * full settings or expected messages, and each test then runs its cases through one validator and
 * compares the code, the messages and their order. Several tables hold cases with more than one
 * fault, to show whether the validator goes on after the first or holds back later checks.
 */
#include "qel_common/settings_validator/sections/network_validators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "tests/qel_common/settings_validator/expected_messages.h"

namespace qel::validators {
namespace {

using qel::types::PacketProtocol;
using test::ExpectedMessage;
using test::ExpectedMessages;
using test::ExpectMessages;

ozu::types::string16_t U(const char* text) {
    return ozu::text::NativeToUtf16(text);
}

// The bounds are passed as text because they appear twice, as message parameters and inside the
// English sentence "[0, 255]", and both must match.
ExpectedMessage OutOfRange(const std::string& name, const std::string& min, const std::string& max) {
    return {Msg::SettingValueIsOutOfRangeInt3,
            {name, min, max},
            "'" + name + "' setting is out of range [" + min + ", " + max + "]"};
}

ExpectedMessage MustBe(const std::string& first, const std::string& second) {
    return {Msg::SettingShouldBeValueOrValue3,
            {"Protocol", first, second},
            "'Protocol' setting must be set to '" + first + "' or '" + second + "'"};
}

ExpectedMessage NotPrefix(const std::string& name) {
    return {Msg::SettingValueIsNotValidAddressPrefix,
            {name},
            "'" + name + "' setting is not a valid address prefix"};
}

// A rule in which nothing is restricted, so a case names only the fields it is about. It must stay
// an aggregate for the designated initialisers to compile, and cases have to name the fields in
// the order declared here.
struct Rule {
    PacketProtocol::Type protocol = PacketProtocol::Any;
    const char* remotePorts = "Any";
    const char* localPorts = "Any";
    const char* icmpType = "Any";
    const char* icmpCode = "Any";
    const char* remoteAddress = "Any";
    const char* localAddress = "Any";

    qel::settings::PacketRule Make() const {
        qel::settings::PacketRule rule;
        rule.protocol = protocol;
        rule.remotePorts = U(remotePorts);
        rule.localPorts = U(localPorts);
        rule.icmpType = U(icmpType);
        rule.icmpCode = U(icmpCode);
        rule.remoteAddress = U(remoteAddress);
        rule.localAddress = U(localAddress);
        return rule;
    }
};

// Faults are collected and not cut short. In the last case GRE with local port 22, an ICMP code
// without a type and the address "x" give three messages, in that order. That code brings only the
// demand for a type, with no second complaint about the protocol.
TEST(PacketRuleTest, ChecksEveryPartAndHowTheyFitTogether) {
    struct Case {
        const char* name;
        Rule rule;
        ExpectedMessages messages;
    };
    const ExpectedMessage icmpTypeNeeded{
        Msg::SettingShouldBeSet, {"ICMPType"}, "'ICMPType' setting must be set"};
    const ExpectedMessage mismatch{
        Msg::SettingAddressFamilyMismatch2,
        {"RemoteAddress", "LocalAddress"},
        "Settings mismatch for address families: 'RemoteAddress' and 'LocalAddress'"};
    const ExpectedMessage icmpIn6{
        Msg::IcmpCannotBeUsedInIpv6, {}, "ICMP protocol cannot be used in IPv6 packet rule"};
    const ExpectedMessage icmp6In4{
        Msg::Icmpv6CannotBeUsedInIpv4, {}, "ICMPv6 protocol cannot be used in IPv4 packet rule"};
    const Case cases[] = {
        {"all any", {}, {}},
        {"port without TCP or UDP", {.remotePorts = "80"}, {MustBe("TCP", "UDP")}},
        {"port with TCP", {.protocol = PacketProtocol::TCP, .remotePorts = "80"}, {}},
        {"ICMP type with UDP",
         {.protocol = PacketProtocol::UDP, .icmpType = "8"},
         {MustBe("ICMP", "ICMPv6")}},
        {"ICMP type 256",
         {.protocol = PacketProtocol::ICMP, .icmpType = "256"},
         {OutOfRange("ICMPType", "0", "255")}},
        {"ICMP code without type", {.protocol = PacketProtocol::ICMP, .icmpCode = "0"}, {icmpTypeNeeded}},
        {"ICMP in IPv6 rule",
         {.protocol = PacketProtocol::ICMP, .remoteAddress = "Trusted", .localAddress = "fe80::1"},
         {icmpIn6}},
        {"ICMPv6 in IPv4 rule",
         {.protocol = PacketProtocol::ICMPv6, .remoteAddress = "10.0.0.1"},
         {icmp6In4}},
        {"families differ", {.remoteAddress = "10.0.0.1", .localAddress = "::1"}, {mismatch}},
        {"host bits set", {.remoteAddress = "10.0.0.1/8"}, {NotPrefix("RemoteAddress")}},
        {"zone name is remote only", {.localAddress = "Public"}, {NotPrefix("LocalAddress")}},
        {"every fault reported",
         {.protocol = PacketProtocol::GRE, .localPorts = "22", .icmpCode = "3", .remoteAddress = "x"},
         {MustBe("TCP", "UDP"), icmpTypeNeeded, NotPrefix("RemoteAddress")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationMessages messages;
        // The expected code follows from the list: a rule has no warnings, so any message means
        // eFail.
        EXPECT_EQ(ValidatePacketRule(nullptr, c.rule.Make(), messages),
                  c.messages.empty() ? ozu::sOk : ozu::eFail);
        ExpectMessages(messages, c.messages);
    }
}

TEST(FirewallSettingsTest, ChecksEveryRuleAndEveryZone) {
    qel::settings::FirewallSettings settings;
    settings.packetRules.push_back(Rule{.remotePorts = "80"}.Make());
    settings.packetRules.push_back(Rule{}.Make());
    settings.networkZonesTrusted.address.push_back(U("10.0.0.0/8"));
    settings.networkZonesPublic.address.push_back(U("192.168.1.0/24"));
    settings.networkZonesPublic.address.push_back(U("192.168.1.1/24"));
    ValidationMessages messages;
    EXPECT_EQ(ValidateFirewallSettings(nullptr, settings, messages), ozu::eFail);
    // Rule faults come before zone faults, and the zone message names the setting by its full path
    // down to the item.
    ExpectMessages(messages, {MustBe("TCP", "UDP"), NotPrefix("NetworkZonesPublic.Address.item_0001")});
    ValidationMessages none;
    EXPECT_EQ(ValidateFirewallSettings(nullptr, qel::settings::FirewallSettings(), none), ozu::sOk);
    EXPECT_TRUE(none.empty());
}

TEST(ExcludedAddressTest, AcceptsAddressesNetworksAndPortsOnly) {
    struct Case {
        const char16_t* text;
        bool accepted;
    };
    // IPv4 parts follow the C notation: "0x0A" is 10 and "010" is 8, while "0400" and "0x100" are
    // both 256 and too large, and "08" is no octal number. An IPv4 tail inside an IPv6 address
    // takes the octal form but not the hexadecimal one. Leading zeros in a prefix are limited by
    // length, so "/008" passes and "/0008" does not. The number after '%' must be decimal and fit
    // 32 bits: 4294967295 passes, 4294967296 fails.
    const Case cases[] = {
        {u"", true},
        {u"192.168.0.1", true},
        {u"192.168.0.1:8080", true},
        {u"10.0.0.0/8", true},
        {u"0x0A.0.0.010", true},  // hexadecimal and octal parts
        {u"::1", true},
        {u"2001:db8::1%3", true},
        {u"[2001:db8::1]:443", true},
        {u"[::ffff:1.2.3.4]", true},
        {u"2001:db8::/32", true},
        {u"1:2:3:4:5:6:7:8", true},
        {u"10.0.0.0/33", false},
        {u"10.0.0.1:65536", false},
        {u"256.0.0.1", false},
        {u"08.0.0.1", false},
        {u"0400.0.0.1", false},
        {u"1.2.3", false},
        {u"host.example", false},
        {u"2001:db8::1 text", false},
        {u"2001:db8::/129", false},
        {u"1::2::3", false},
        {u"1:2:3:4:5:6:7:8:9", false},
        {u"12345::1", false},
        {u"[::1]", true},
        {u"::1:80]", false},
        {u"1:00000002::", true},  // a group of any length up to 0xFFFF
        {u"::ffff:010.1.1.1", true},
        {u"[fe80::1%4294967295]:80", true},
        {u"fe80::1%0/64", true},
        {u"2001:db8::1/64", true},  // host bits are not checked
        {u"1:2:3:4:5:6:7::", true},
        {u"10.0.0.0/008", true},
        {u"1.2.3.4:00080", true},
        {u"0X1F.0.0.1", true},
        {u"0.0.0.0", true},
        {u"00000001::", false},  // no colon among the first six characters: read as IPv4
        {u"1:10000::", false},
        {u"::ffff:0x1.2.3.4", false},
        {u"::ffff:08.1.1.1", false},
        {u"::ffff:1.2.3.4.5", false},
        {u"fe80::1%4294967296", false},
        {u"fe80::1%", false},
        {u"fe80::1%eth0", false},
        {u"10.0.0.0/0008", false},
        {u"0x100.0.0.1", false},
        {u"0x.0.0.1", false},
        {u"[::1]:", false},
        {u"1.2.3.4/", false},
    };
    for (const Case& c : cases) {
        // The trace needs a narrow string, so the UTF-16 text is converted for the label only.
        SCOPED_TRACE(ozu::text::Utf16ToUtf8<std::string>(ozu::types::string16_t(c.text)));
        EXPECT_EQ(IsExcludedAddress(ozu::types::string16_t(c.text)), c.accepted);
    }
    const char16_t withNul[] = u"10.0.0.1\0junk";
    // The array has 14 units with its terminator, 28 bytes, so 28 / 2 - 1 gives 13. That length
    // carries the inner NUL and "junk" into the string; built from the pointer alone, it would end
    // at the NUL and the case would test nothing.
    EXPECT_TRUE(IsExcludedAddress(ozu::types::string16_t(withNul, sizeof(withNul) / 2 - 1)))
        << "NUL ends the text";
}

// The upper bound belongs to the range: 32768 passes and 32769 is reported. Neither a bad time nor
// a bad address ends the check, so the second case gives two messages, the time first, and the
// third gives one for each address.
TEST(IdsSettingsTest, ChecksTheBlockingTimeAndEveryExcludedAddress) {
    struct Case {
        uint32_t minutes;
        std::vector<const char*> addresses;
        ExpectedMessages messages;
    };
    const ExpectedMessage badHost{
        Msg::InvalidExcludeIP1, {"host.example"}, "Invalid excluded IP address: 'host.example'"};
    const Case cases[] = {
        {32768, {"10.0.0.1", "::1"}, {}},
        {32769, {"10.0.0.1", "host.example"}, {OutOfRange("BlockDurationMinutes", "0", "32768"), badHost}},
        {60,
         {"host.example", "10.0.0.0/33"},
         {badHost, {Msg::InvalidExcludeIP1, {"10.0.0.0/33"}, "Invalid excluded IP address: '10.0.0.0/33'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        qel::settings::IdsSettings settings;
        settings.blockDurationMinutes = c.minutes;
        for (const char* address : c.addresses) {
            settings.excludeIPs.push_back(U(address));
        }
        ValidationMessages messages;
        EXPECT_EQ(ValidateIdsSettings(nullptr, settings, messages),
                  c.messages.empty() ? ozu::sOk : ozu::eFail);
        ExpectMessages(messages, c.messages);
    }
}

// Absolute, so it passes the form check and can only fail the lookup on disk.
constexpr char kMissing[] = "/nonexistent-vorn-path";

// A malformed value is eFail, but a path that is merely missing leaves the result at sOk and adds
// a message, and only if the engine that uses it is switched on.
TEST(ContainerSettingsTest, TableOfRecords) {
    using qel::settings::ContainerSettings;
    struct Case {
        const char* name;
        ContainerSettings settings;
        result_t result;
        ExpectedMessages messages;
    };
    // Starts from settings in which each path is "/", which is absolute and exists, so a case
    // fails only through what its change alters.
    const auto with = [](auto change) {
        ContainerSettings settings;
        settings.dockerSocket = "/";
        settings.podmanBinaryPath = settings.podmanRootFolder = settings.crioConfigFilePath = "/";
        settings.runcBinaryPath = settings.runcRootFolder = "/";
        change(settings);
        return settings;
    };
    const auto badSocket = [](const std::string& socket) {
        return ExpectedMessage{
            Msg::InvalidDockerSocket,
            {socket},
            "DockerSocket option is not in URI format or does not exist: '" + socket + "'"};
    };
    const Case cases[] = {
        {"existing paths, engines used",
         with([](ContainerSettings& s) { s.useDocker = s.usePodman = s.useRunc = true; }),
         ozu::sOk,
         {}},
        {"URI with a host",
         with([](ContainerSettings& s) { s.dockerSocket = "tcp://docker.local:2375"; }),
         ozu::sOk,
         {}},
        {"URI after URL:",
         with([](ContainerSettings& s) { s.dockerSocket = "url:unix://localhost/run/d.sock"; }),
         ozu::sOk,
         {}},
        {"URI without a host",
         with([](ContainerSettings& s) { s.dockerSocket = "unix:///var/run/docker.sock"; }),
         ozu::eFail,
         {badSocket("unix:///var/run/docker.sock")}},
        {"relative socket",
         with([](ContainerSettings& s) { s.dockerSocket = "var/run/docker.sock"; }),
         ozu::eFail,
         {badSocket("var/run/docker.sock")}},
        {"empty socket",
         with([](ContainerSettings& s) { s.dockerSocket = ""; }),
         ozu::eFail,
         {badSocket("")}},
        {"missing socket, Docker used",
         with([](ContainerSettings& s) {
             s.useDocker = true;
             s.dockerSocket = kMissing;
         }),
         ozu::sOk,
         {{Msg::PathDoesNotExist2,
           {"DockerSocket", kMissing},
           std::string("DockerSocket '") + kMissing + "' does not exist"}}},
        {"missing socket, Docker not used",
         with([](ContainerSettings& s) { s.dockerSocket = kMissing; }),
         ozu::sOk,
         {}},
        {"missing Podman binary",
         with([](ContainerSettings& s) {
             s.usePodman = true;
             s.podmanBinaryPath = kMissing;
         }),
         ozu::sOk,
         {{Msg::PathDoesNotExist2,
           {"PodmanBinaryPath", kMissing},
           std::string("PodmanBinaryPath '") + kMissing + "' does not exist"}}},
        {"relative runc root, unused, no existence checks",
         with([](ContainerSettings& s) {
             // The runc engine is off, yet its relative path is still an error. The missing Podman
             // binary would give a message by itself, but none is expected here, since a malformed
             // path keeps the existence checks from running.
             s.runcRootFolder = "run/runc";
             s.usePodman = true;
             s.podmanBinaryPath = kMissing;
         }),
         ozu::eFail,
         {{Msg::IncorrectSettingsPathShouldBeAbsolute2,
           {"RuncRootFolder", "run/runc"},
           "RuncRootFolder 'run/runc' must be absolute"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationMessages messages;
        EXPECT_EQ(ValidateContainerSettings(nullptr, c.settings, messages), c.result);
        ExpectMessages(messages, c.messages);
    }
}

// Names are compared exactly: "default" differs in case and "Default " in its trailing space, so
// both are unknown. The three unknown names are reported in the order of the references.
TEST(RuleSchedulesTest, ReportsEveryUnknownReferenceOfEveryRule) {
    qel::settings::DeviceControlSettings settings;  // schedule "Default"
    qel::settings::DeviceRule rule;
    for (const char16_t* name : {u"Default", u"default", u"Night", u"Default "}) {
        qel::settings::DeviceRuleSchedule reference;
        reference.scheduleName = name;
        rule.schedules.push_back(reference);
    }
    settings.opticalDriveRules.push_back(rule);
    ValidationMessages messages;
    result_t result = ozu::sOk;
    // The checker is made once and called for each list of rules. It writes to the messages and
    // result given here, so both must outlive it, and a failure from one list shows in the same
    // result as the next.
    const CheckRuleSchedules check(settings, messages, result);
    // No rule was added to this list, so the call must leave the result at sOk; the eFail further
    // down can then only come from the optical drive rules.
    check(settings.hardDriveRules, "HardDrive");
    EXPECT_EQ(result, ozu::sOk);
    check(settings.opticalDriveRules, "OpticalDrive");
    EXPECT_EQ(result, ozu::eFail);
    const auto unknown = [](const std::string& name) {
        return ExpectedMessage{Msg::UnknownScheduleNameInRules2,
                               {name, "OpticalDrive"},
                               "Unknown schedule name '" + name + "' in rule 'OpticalDrive'"};
    };
    ExpectMessages(messages, {unknown("default"), unknown("Night"), unknown("Default ")});
}

}  // namespace
}  // namespace qel::validators
