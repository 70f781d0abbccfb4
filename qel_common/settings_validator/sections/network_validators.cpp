/*
 * Checks firewall, intrusion detection and container settings, and the schedule names used by
 * device rules. Most checks go on after a fault, so one pass gathers the messages for several
 * faults while a local result remembers that something failed. Firewall settings go rule by rule
 * through ValidatePacketRule, which first checks each field alone and then the fields against each
 * other, using the address families that the address checks hand back. Excluded addresses are
 * matched by AddressReader, one whole form at a time. Container settings are checked for form
 * first, and the engine paths are looked up only when the form is right.
 */
#include "qel_common/settings_validator/sections/network_validators.h"

#include <exception>
#include <stdexcept>
#include <string_view>

#include "ozu/url/url.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/path_validators.h"
#include "qel_common/settings_validator/value_validators.h"
#include "qel_common/tools/net_address/net_address.h"
#include "qel_common/types/enum_names.h"

namespace qel::validators {
namespace {

using qel::types::PacketProtocol;
using Text16 = std::u16string_view;
using TracerHold = ozu::objptr_t<ozu::ITracer>;

// ICMP type and code are one byte each in the packet, hence 0 to 255.
constexpr uint32_t kMaxIcmpValue = 255;
constexpr uint32_t kMaxBlockDurationMinutes = 32768;

// The comparison is exact, so a text that differs from the keyword only in case is not taken as
// it.
bool IsAny(const ozu::types::string16_t& text) noexcept {
    return text.view() == kAnyKeyword;
}

// Reads the excluded-address forms from the front of a text; every step moves on only when it
// matched, and reports whether it did.
class AddressReader {
public:
    // The reader keeps a view, so the text must outlive it.
    explicit AddressReader(Text16 text) noexcept : m_text(text) {}

    bool AtEnd() const noexcept { return m_position == m_text.size(); }
    // The end is tested before indexing, so Peek and Skip simply answer false on exhausted text.
    bool Peek(char16_t c) const noexcept { return !AtEnd() && m_text[m_position] == c; }
    bool Skip(char16_t c) noexcept {
        if (!Peek(c)) {
            return false;
        }
        ++m_position;
        return true;
    }

    // An IPv4 address whose parts may be decimal (no leading zero), octal after "0" or hexadecimal
    // after "0x".
    bool Ipv4() noexcept { return Advance(qel::tools::MatchIpv4Address(Rest(), kForms)); }

    // An IPv6 address whose groups may have any number of digits, with an optional "%" and a 32-bit
    // decimal scope.
    bool Ipv6() noexcept { return Advance(qel::tools::MatchIpv6Address(Rest(), kForms)); }

    // Takes a slash and one to three digits, since the count of 4 includes the slash. With max 32,
    // "/024" is accepted as 24, "/0024" is too long and "/33" is too large.
    bool Prefix(uint32_t max) noexcept {
        const size_t start = m_position;
        return Skip(u'/') && Number(max) && m_position - start <= 4;
    }

    // Without a colon this succeeds and consumes nothing; after a colon a number from 0 to 65535
    // must follow, so a lone ":" fails.
    bool OptionalPort() noexcept { return !Skip(u':') || Number(65535); }

private:
    // One or more decimal digits whose value is at most max.
    bool Number(uint64_t max) noexcept {
        // The limit is tested after each digit, so value never grows far past max and cannot
        // overflow, however long the text: for "70000" with max 65535 it goes 7, 70, 700, 7000 and
        // stops at 70000. On failure the position stays amid the digits, so the reader must not be
        // used for another form.
        uint64_t value = 0;
        size_t digits = 0;
        for (; !AtEnd() && m_text[m_position] >= u'0' && m_text[m_position] <= u'9'; ++m_position, ++digits) {
            value = value * 10 + static_cast<uint64_t>(m_text[m_position] - u'0');
            if (value > max) {
                return false;
            }
        }
        return digits > 0;
    }

    static constexpr uint32_t kForms = qel::tools::address_forms::Ipv4AnyBase |
                                       qel::tools::address_forms::Ipv6LongGroups |
                                       qel::tools::address_forms::Ipv6ZoneNumber;

    // The position must never pass the end of the text: substr throws beyond it, and a throw out
    // of a noexcept function ends the process.
    Text16 Rest() const noexcept { return m_text.substr(m_position); }

    // A matcher's length of 0 means no match and leaves the position where it was.
    bool Advance(size_t length) noexcept {
        m_position += length;
        return length != 0;
    }

    Text16 m_text;
    size_t m_position = 0;
};

// Tries a form from the start of the text; true when it matches the whole text.
template <typename Form>
bool Matches(Text16 text, Form&& form) noexcept {
    AddressReader reader(text);
    return form(reader) && reader.AtEnd();
}

result_t ValidateAddressOrKeywords(ozu::ITracer* tracer, const ozu::types::string16_t& address,
                                   const char* name, uint32_t& family, std::initializer_list<Text16> keywords,
                                   ValidationMessages& messages) {
    // A keyword leaves family untouched. ValidatePacketRule starts it at 0, so a keyword address
    // takes no part in its family checks.
    for (const Text16 keyword : keywords) {
        if (address.view() == keyword) {
            return ozu::sOk;
        }
    }
    return ValidateAddress(tracer, address, name, family, messages);
}

result_t ValidateIcmpValue(ozu::ITracer* tracer, const ozu::types::string16_t& value, const char* name,
                           ValidationMessages& messages) {
    return IsAny(value) ? ozu::sOk : ValidateNumberString(tracer, value, 0, kMaxIcmpValue, name, messages);
}

void AddProtocolMismatch(ValidationMessages& messages, PacketProtocol::Type first,
                         PacketProtocol::Type second) {
    AddMessage(messages, Msg::SettingShouldBeValueOrValue3, "Protocol", qel::types::ToString(first),
               qel::types::ToString(second));
}

// A Docker endpoint that is no path: a URI, optionally after "URL:", with a scheme and a host.
// Throws what the URL parser throws; "wrong format" for the other refusals.
void CheckDockerUri(const ozu::types::string8_t& socket) {
    std::string_view text = socket;
    // Setting bit 0x20 folds ASCII capitals to small letters ('U' 0x55 becomes 'u' 0x75), so
    // "URL:", "url:" and "Url:" are all stripped. The length test keeps the four reads within the
    // text.
    if (text.size() >= 4 && (text[0] | 0x20) == 'u' && (text[1] | 0x20) == 'r' && (text[2] | 0x20) == 'l' &&
        text[3] == ':') {
        text.remove_prefix(4);
    }
    // Catches both an empty setting and a bare "URL:" before the parser is given an empty range.
    if (text.empty()) {
        throw std::runtime_error("wrong format");
    }
    ozu::network::UrlParts<char> parts;
    ozu::network::ParseUrl(text.data(), text.data() + text.size(), parts);
    if (parts.scheme.empty() || parts.host.empty()) {
        throw std::runtime_error("wrong format");
    }
}

}  // namespace

result_t ValidateFirewallSettings(ozu::ITracer* tracer, const qel::settings::FirewallSettings& settings,
                                  ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    // Every rule and zone is visited even after a failure, and whatever code a check failed with
    // becomes eFail.
    for (const auto& rule : settings.packetRules) {
        if (OZU_FAILED(ValidatePacketRule(tracer, rule, messages))) {
            result = ozu::eFail;
        }
    }
    const std::pair<const qel::settings::AddressList*, const char*> zones[] = {
        {&settings.networkZonesTrusted, "NetworkZonesTrusted"},
        {&settings.networkZonesLocal, "NetworkZonesLocal"},
        {&settings.networkZonesPublic, "NetworkZonesPublic"},
    };
    for (const auto& [zone, name] : zones) {
        if (OZU_FAILED(ValidateAddressList(tracer, *zone, name, messages))) {
            result = ozu::eFail;
        }
    }
    return result;
}

result_t ValidatePacketRule(ozu::ITracer* tracer, const qel::settings::PacketRule& rule,
                            ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    // Records a failure without ending the function, and never sets result back to success, so the
    // order of the checks affects only the order of the messages.
    const auto check = [&result](result_t step) {
        if (OZU_FAILED(step)) {
            result = ozu::eFail;
        }
    };
    check(ValidatePorts(tracer, rule.remotePorts, "RemotePorts", messages));
    check(ValidatePorts(tracer, rule.localPorts, "LocalPorts", messages));
    check(ValidateIcmpType(tracer, rule.icmpType, "ICMPType", messages));
    check(ValidateIcmpCode(tracer, rule.icmpCode, "ICMPCode", messages));
    const PacketProtocol::Type protocol = rule.protocol;
    // Ports exist only in TCP and UDP, so one port field other than the keyword already demands
    // one of them: local port "22" with protocol ICMP is refused. A malformed port text is not the
    // keyword either, so it can bring this message on top of its own.
    if (!(IsAny(rule.localPorts) && IsAny(rule.remotePorts)) && protocol != PacketProtocol::TCP &&
        protocol != PacketProtocol::UDP) {
        AddProtocolMismatch(messages, PacketProtocol::TCP, PacketProtocol::UDP);
        result = ozu::eFail;
    }
    if (!IsAny(rule.icmpType) && protocol != PacketProtocol::ICMP && protocol != PacketProtocol::ICMPv6) {
        AddProtocolMismatch(messages, PacketProtocol::ICMP, PacketProtocol::ICMPv6);
        result = ozu::eFail;
    }
    // A code has meaning only within its ICMP type, so a code alone is refused. The protocol test
    // above looks at the type only.
    if (!IsAny(rule.icmpCode) && IsAny(rule.icmpType)) {
        AddMessage(messages, Msg::SettingShouldBeSet, "ICMPType");
        result = ozu::eFail;
    }
    // 0 means that no family is known.
    uint32_t remoteFamily = 0;
    uint32_t localFamily = 0;
    check(ValidateRemoteAddress(tracer, rule.remoteAddress, "RemoteAddress", remoteFamily, messages));
    check(ValidateLocalAddress(tracer, rule.localAddress, "LocalAddress", localFamily, messages));
    // The families are compared only when both are known, so an IPv6 remote address goes with
    // "Any" as the local one.
    if (remoteFamily != 0 && localFamily != 0 && remoteFamily != localFamily) {
        AddMessage(messages, Msg::SettingAddressFamilyMismatch2, "RemoteAddress", "LocalAddress");
        result = ozu::eFail;
    }
    // One address of the wrong family is enough: ICMP with a remote family of 6 and a local family
    // of 0 is refused. Two such addresses still give one message.
    if (protocol == PacketProtocol::ICMP && (remoteFamily == 6 || localFamily == 6)) {
        AddMessage(messages, Msg::IcmpCannotBeUsedInIpv6);
        result = ozu::eFail;
    } else if (protocol == PacketProtocol::ICMPv6 && (remoteFamily == 4 || localFamily == 4)) {
        AddMessage(messages, Msg::Icmpv6CannotBeUsedInIpv4);
        result = ozu::eFail;
    }
    return result;
}

result_t ValidateIcmpType(ozu::ITracer* tracer, const ozu::types::string16_t& icmpType, const char* name,
                          ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " icmpType " << icmpType << " name " << name);
    return ValidateIcmpValue(tracer, icmpType, name, messages);
}

result_t ValidateIcmpCode(ozu::ITracer* tracer, const ozu::types::string16_t& icmpCode, const char* name,
                          ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " icmpCode " << icmpCode << " name " << name);
    return ValidateIcmpValue(tracer, icmpCode, name, messages);
}

result_t ValidateRemoteAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                               uint32_t& family, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " address " << address << " name " << name);
    // The remote side takes three keywords that the local side does not. They match exactly; "any"
    // would go on to ValidateAddress as an address.
    return ValidateAddressOrKeywords(tracer, address, name, family, {u"Any", u"Trusted", u"Local", u"Public"},
                                     messages);
}

result_t ValidateLocalAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                              uint32_t& family, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " address " << address << " name " << name);
    return ValidateAddressOrKeywords(tracer, address, name, family, {u"Any"}, messages);
}

bool IsExcludedAddress(const ozu::types::string16_t& address) noexcept {
    Text16 text = address.view();
    // Only the text before the first NUL counts. Without a NUL, find gives npos and substr keeps
    // everything.
    text = text.substr(0, text.find(u'\0'));
    // An empty text is accepted, so an empty entry in excludeIPs adds no message.
    if (text.empty()) {
        return true;
    }
    const bool ipv6 = text.substr(0, 6).find(u':') != Text16::npos;
    if (ipv6) {
        // The three forms are an address with a prefix ("2001:db8::/32"), a bare address, and a
        // bracketed one with or without a port ("[::1]:8080"). A port needs the brackets, since
        // its colon would otherwise read as part of the address.
        return Matches(text, [](AddressReader& r) { return r.Ipv6() && r.Prefix(128); }) ||
               Matches(text, [](AddressReader& r) { return r.Ipv6(); }) ||
               Matches(text, [](AddressReader& r) {
                   return r.Skip(u'[') && r.Ipv6() && r.Skip(u']') && r.OptionalPort();
               });
    }
    return Matches(text, [](AddressReader& r) { return r.Ipv4() && r.Prefix(32); }) ||
           Matches(text, [](AddressReader& r) { return r.Ipv4() && r.OptionalPort(); });
}

result_t ValidateIdsSettings(ozu::ITracer* tracer, const qel::settings::IdsSettings& settings,
                             ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    // The limit itself is accepted: 32768 passes and 32769 is refused.
    if (settings.blockDurationMinutes > kMaxBlockDurationMinutes) {
        AddMessage(messages, Msg::SettingValueIsOutOfRangeInt3, "BlockDurationMinutes", int32_t{0},
                   static_cast<int32_t>(kMaxBlockDurationMinutes));
        result = ozu::eFail;
    }
    // Each bad address gets its own message; the loop does not stop at the first.
    for (const auto& address : settings.excludeIPs) {
        if (!IsExcludedAddress(address)) {
            AddMessage(messages, Msg::InvalidExcludeIP1, address);
            result = ozu::eFail;
        }
    }
    return result;
}

result_t ValidateContainerSettings(ozu::ITracer* tracer, const qel::settings::ContainerSettings& settings,
                                   ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    // A path that does not exist is reported, never refused.
    result_t reportedOnly = ozu::sOk;
    const auto& socket = settings.dockerSocket;
    // A leading slash makes the setting a socket path; anything else, an empty text included, must
    // pass as a URI. The URI is checked even when Docker is not in use, whereas the path is looked
    // up only when it is.
    if (!socket.empty() && socket.view().front() == '/') {
        if (settings.useDocker) {
            ValidateExistingAbsolutePath("DockerSocket", socket, messages, reportedOnly);
        }
    } else {
        try {
            CheckDockerUri(socket);
        } catch (const std::exception& e) {
            OZU_TRACE(tracer, ozu::eTraceDebug, "Failed to parse URI: " << e.what());
            AddMessage(messages, Msg::InvalidDockerSocket, socket);
            result = ozu::eFail;
        }
    }
    const std::pair<const char*, const qel::NativePath*> paths[] = {
        {"PodmanBinaryPath", &settings.podmanBinaryPath},
        {"PodmanRootFolder", &settings.podmanRootFolder},
        {"CrioConfigFilePath", &settings.crioConfigFilePath},
        {"RuncBinaryPath", &settings.runcBinaryPath},
        {"RuncRootFolder", &settings.runcRootFolder},
    };
    // The form of all five paths is checked whether or not their engine is in use, so a relative
    // path for a disabled engine still refuses the settings.
    for (const auto& [name, path] : paths) {
        if (path->empty() || path->view().front() != '/') {
            AddMessage(messages, Msg::IncorrectSettingsPathShouldBeAbsolute2, name, *path);
            result = ozu::eFail;
        }
    }
    // The engine paths are looked up only once the form is right; past this point each of them is
    // known to be absolute.
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, "result", result, "Failed to validate container settings");
        return result;
    }
    // The path member is a reference into settings, so building the table copies no path.
    const struct {
        bool used;
        const char* name;
        const qel::NativePath& path;
    } engines[] = {
        {settings.usePodman, "PodmanBinaryPath", settings.podmanBinaryPath},
        {settings.usePodman, "PodmanRootFolder", settings.podmanRootFolder},
        {settings.useCrio, "CrioConfigFilePath", settings.crioConfigFilePath},
        {settings.useRunc, "RuncBinaryPath", settings.runcBinaryPath},
        {settings.useRunc, "RuncRootFolder", settings.runcRootFolder},
    };
    for (const auto& engine : engines) {
        if (engine.used) {
            ValidateExistingAbsolutePath(engine.name, engine.path, messages, reportedOnly);
        }
    }
    // Missing paths do not change the answer, so the caller learns of them only from the messages.
    return ozu::sOk;
}

void CheckRuleSchedules::operator()(const ozu::types::vector_t<qel::settings::DeviceRule>& rules,
                                    const char* deviceClass) const {
    for (const auto& rule : rules) {
        for (const auto& reference : rule.schedules) {
            // A reference is known when its name equals that of any configured schedule exactly.
            // With no schedules configured every reference is unknown, while a rule without
            // references passes. Each unknown reference gets its own message, repeated names
            // included.
            bool known = false;
            for (const auto& schedule : m_settings.schedules) {
                known = known || schedule.name.view() == reference.scheduleName.view();
            }
            if (!known) {
                AddMessage(m_messages, Msg::UnknownScheduleNameInRules2, reference.scheduleName, deviceClass);
                m_result = ozu::eFail;
            }
        }
    }
}

}  // namespace qel::validators
