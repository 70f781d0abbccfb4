/*
 * Turns the typed texts of a packet rule into a settings::PacketRule and refuses bad ones with the
 * option's name. MakePacketRule drives it: it parses the action, protocol and direction words,
 * then splits each endpoint by the Qi grammar into address and ports, which are checked and stored
 * separately. The protocol has to be parsed before the endpoints, because ports are accepted only
 * with TCP or UDP. The two addresses are compared last, when both are known.
 */
#include "remote_actions/firewall/firewall_grammar.h"

#include <algorithm>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <boost/lexical_cast.hpp>
#include <boost/spirit/include/qi.hpp>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/net_address/net_address.h"
#include "qel_common/types/enum_names.h"

namespace qel::remote_actions {
namespace {

namespace qi = boost::spirit::qi;
using Iterator = std::string::const_iterator;
using types::PacketDirection;
using types::PacketProtocol;

// The address grammar: ordered choices, greedy repetitions, no choice revisited.
struct AddressGrammar {
    // Qi rules refer to one another by reference, so the rules must stay members of one object
    // that is not copied or moved after construction.
    AddressGrammar() {
        using qi::char_;
        using qi::digit;
        using qi::lit;
        using qi::repeat;
        using qi::xdigit;
        // Longer forms come first because the first match wins: with a lone digit in front, "192"
        // would stop after "1". Leading zeros pass, as in "010".
        octet = (lit("25") >> char_('0', '5')) | (lit('2') >> char_('0', '4') >> digit) |
                (char_('0', '1') >> digit >> digit) | (digit >> digit) | digit;
        ipv4 = octet >> repeat(3)[lit('.') >> octet] >> !digit;
        // Unlike octet this takes no leading zero: "/08" matches only "/0", and the leftover 8
        // fails the whole text. Up to 255 is allowed for either family, so "/33" on an IPv4
        // address gets past the grammar.
        prefixNumber = (lit("25") >> char_('0', '5')) | (lit('2') >> char_('0', '4') >> digit) |
                       (lit('1') >> digit >> digit) | (char_('1', '9') >> digit) | digit;
        prefix = lit('/') >> prefixNumber;
        // raw yields the matched text as typed, prefix included, instead of parsed pieces.
        ipv4Text = qi::raw[ipv4 >> -prefix];
        h16 = repeat(1, 4)[xdigit];
        ls32 = (h16 >> lit(':') >> h16) | ipv4;
        // An optional run of one to most + 1 pieces joined by colons, before "::".
        const auto pieces = [this](int most) {
            // qi::copy is needed because the expression holds references to temporaries that would
            // die when the lambda returns.
            return qi::copy(-(h16 >> repeat(0, most)[qi::lit(':') >> h16]));
        };
        // Each choice fixes how many groups follow "::" and limits how many precede it, from most
        // following groups to none. "fe80::1" fails down to pieces(5), which takes "fe80", "::"
        // and "1". An unbracketed "::1:80" is wholly an address, since ls32 takes "1:80"; a port
        // there needs "[::1]:80".
        ipv6 = (repeat(6)[h16 >> lit(':')] >> ls32) | (lit("::") >> repeat(5)[h16 >> lit(':')] >> ls32) |
               (-h16 >> lit("::") >> repeat(4)[h16 >> lit(':')] >> ls32) |
               (pieces(1) >> lit("::") >> repeat(3)[h16 >> lit(':')] >> ls32) |
               (pieces(2) >> lit("::") >> repeat(2)[h16 >> lit(':')] >> ls32) |
               (pieces(3) >> lit("::") >> h16 >> lit(':') >> ls32) | (pieces(4) >> lit("::") >> ls32) |
               (pieces(5) >> lit("::") >> h16) | (pieces(6) >> lit("::"));
        ipv6Text = qi::raw[ipv6 >> -prefix];
        // The brackets are literals without an attribute, so the address comes out bare; a prefix
        // belongs inside them.
        bracketed = lit('[') >> ipv6Text >> lit(']');
        keyword = qi::raw[qi::no_case[lit("any") | lit("trusted") | lit("local") | lit("public")]];
        // hold keeps a failed choice from leaving characters in the result string that the next
        // choice would add to. The last choice has none after it and needs no hold.
        address = qi::hold[keyword] | qi::hold[bracketed] | qi::hold[ipv6Text] | ipv4Text;
        // The 16-bit type makes a number above 65535 fail to match, so such a port is already
        // refused by the split.
        port = qi::uint_parser<std::uint16_t, 10, 1, -1>();
        // The range is tried first; otherwise "80-90" would match as 80 and leave "-90" over.
        ports = qi::raw[(port >> lit('-') >> port) | port];
    }

    qi::rule<Iterator> octet, ipv4, prefixNumber, prefix, h16, ls32, ipv6, port;
    qi::rule<Iterator, std::string()> ipv4Text, ipv6Text, bracketed, keyword, address, ports;
};

[[noreturn]] void RefuseValue(const std::string& value, const char* option) {
    throw InvalidSyntaxException(TrFormat(Msg::InvalidValueForOption2, 0, value, option));
}

std::string Lower(const std::string& text) {
    std::string lower = text;
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    ctype.tolower(lower.data(), lower.data() + lower.size());
    return lower;
}

// Words are compared in lower case, but a refusal quotes the text as typed.
types::PacketAction::Type ParseAction(const std::string& text) {
    const std::string lower = Lower(text);
    if (lower == "allow") {
        return types::PacketAction::Allow;
    }
    if (lower == "block") {
        return types::PacketAction::Block;
    }
    RefuseValue(text, "action");
}

PacketProtocol::Type ParseProtocol(const std::string& text) {
    constexpr std::pair<std::string_view, PacketProtocol::Type> kProtocols[] = {
        {"any", PacketProtocol::Any}, {"icmp", PacketProtocol::ICMP}, {"igmp", PacketProtocol::IGMP},
        {"tcp", PacketProtocol::TCP}, {"udp", PacketProtocol::UDP},   {"icmpv6", PacketProtocol::ICMPv6},
        {"gre", PacketProtocol::GRE},
    };
    const std::string lower = Lower(text);
    for (const auto& [keyword, protocol] : kProtocols) {
        if (lower == keyword) {
            return protocol;
        }
    }
    RefuseValue(text, "protocol");
}

PacketDirection::Type ParseDirection(const std::string& text) {
    constexpr std::pair<std::string_view, PacketDirection::Type> kDirections[] = {
        {"in", PacketDirection::Incoming},
        {"out", PacketDirection::Outgoing},
        {"inout", PacketDirection::IncomingOutgoing},
        {"inpacket", PacketDirection::IncomingPacket},
        {"outpacket", PacketDirection::OutgoingPacket},
        {"inoutpacket", PacketDirection::IncomingOutgoingPacket},
    };
    const std::string lower = Lower(text);
    for (const auto& [keyword, direction] : kDirections) {
        // The keyword matches in any case, the name from ToString only in its exact spelling.
        if (lower == keyword || text == types::ToString(direction)) {
            return direction;
        }
    }
    RefuseValue(text, "direction");
}

// The address and ports of --remote or --local into the rule's members.
void SetEndpoint(const char* option, const std::string& value, ozu::types::string16_t& addressMember,
                 ozu::types::string16_t& portsMember, PacketProtocol::Type protocol,
                 void (*setAddress)(const std::string&, const std::string&, ozu::types::string16_t&)) {
    std::string address;
    std::string ports;
    // The whole option text goes into refusals, so the user sees what was typed and not just the
    // failing part.
    if (!SplitAddressAndPorts(value, address, ports)) {
        RefuseValue(value, option);
    }
    if (ports.empty()) {
        setAddress(value, address, addressMember);
        return;
    }
    ParsePortRange(option, value, ports, portsMember);
    setAddress(value, address, addressMember);
    // Checked only when ports were given; the protocol is the rule's own, so its default counts
    // when the option was absent.
    if (protocol != PacketProtocol::TCP && protocol != PacketProtocol::UDP) {
        throw InvalidSyntaxException(TranslationInnards::Tr(Msg::ProtocolShouldBeTcpOrUdp, 0));
    }
}

// Exact comparison is enough because SetRemoteAddress stores zone keywords in this one spelling.
bool IsZoneOrAny(const ozu::types::string16_t& address) {
    return address == u"Any" || address == u"Trusted" || address == u"Local" || address == u"Public";
}

}  // namespace

bool SplitAddressAndPorts(const std::string& text, std::string& address, std::string& ports) {
    // Built on the first call and shared afterwards; C++ makes that initialization thread-safe,
    // and parsing only reads it.
    static const AddressGrammar grammar;
    Iterator first = text.begin();
    std::optional<std::string> portPart;
    address.clear();
    if (!qi::parse(first, text.cend(), grammar.address >> -(qi::lit(':') >> grammar.ports), address,
                   portPart) ||
        first != text.end()) {
        return false;
    }
    ports = portPart.value_or(std::string());
    return true;
}

std::uint32_t ParsePortNumber(const char* option, const std::string& value, const std::string& digits) {
    std::int32_t number = 0;
    // The unsigned cast lets one comparison catch negatives too: -1 becomes 4294967295.
    if (!boost::conversion::try_lexical_convert(digits, number) ||
        static_cast<std::uint32_t>(number) > 65535) {
        RefuseValue(value, option);
    }
    return static_cast<std::uint32_t>(number);
}

void ParsePortRange(const char* option, const std::string& value, const std::string& portPart,
                    ozu::types::string16_t& ports) {
    // Numbers are rewritten in plain form: "080-0090" is stored as "80-90". Equal ends are
    // accepted and stay a range.
    const std::size_t dash = portPart.find('-');
    if (dash == std::string::npos) {
        ports = ozu::text::NativeToUtf16(std::to_string(ParsePortNumber(option, value, portPart)));
        return;
    }
    const std::uint32_t low = ParsePortNumber(option, value, portPart.substr(0, dash));
    const std::uint32_t high = ParsePortNumber(option, value, portPart.substr(dash + 1));
    if (high < low) {
        RefuseValue(value, option);
    }
    ports = ozu::text::NativeToUtf16(std::to_string(low) + "-" + std::to_string(high));
}

void StoreAddress(const char* option, const std::string& value, const std::string& address,
                  ozu::types::string16_t& member) {
    // The parsed result is dropped: the call only validates, and the member keeps the typed
    // spelling.
    try {
        tools::ParseNetworkAddress(address.c_str());
    } catch (const std::invalid_argument&) {
        RefuseValue(value, option);
    }
    member = ozu::text::NativeToUtf16(address);
}

void SetRemoteAddress(const std::string& value, const std::string& address, ozu::types::string16_t& member) {
    const std::string lower = Lower(address);
    // Leaves member unwritten, so it must still hold the rule's initial value.
    if (lower == "any") {
        return;
    }
    if (lower == "trusted" || lower == "local" || lower == "public") {
        member = lower == "trusted" ? u"Trusted" : lower == "local" ? u"Local" : u"Public";
        return;
    }
    StoreAddress("remote", value, address, member);
}

void SetLocalAddress(const std::string& value, const std::string& address, ozu::types::string16_t& member) {
    // Zone keywords get no branch on this side, although the grammar lets them through; they go to
    // StoreAddress like any other text.
    if (Lower(address) == "any") {
        return;
    }
    StoreAddress("local", value, address, member);
}

settings::PacketRule MakePacketRule(const std::string& name, const std::string& action,
                                    const std::string& protocol, const std::string& direction,
                                    const std::string& remote, const std::string& local,
                                    std::uint32_t position) {
    // An absent option leaves the rule's default in place.
    settings::PacketRule rule;
    rule.name = name.empty() ? ozu::text::NativeToUtf16("Packet rule #" + std::to_string(position))
                             : ozu::text::NativeToUtf16(name);
    if (!action.empty()) {
        rule.action = ParseAction(action);
    }
    if (!protocol.empty()) {
        rule.protocol = ParseProtocol(protocol);
    }
    if (!direction.empty()) {
        rule.direction = ParseDirection(direction);
    }
    if (!remote.empty()) {
        SetEndpoint("remote", remote, rule.remoteAddress, rule.remotePorts, rule.protocol, &SetRemoteAddress);
    }
    if (!local.empty()) {
        SetEndpoint("local", local, rule.localAddress, rule.localPorts, rule.protocol, &SetLocalAddress);
    }
    if (rule.localAddress != u"Any" && !IsZoneOrAny(rule.remoteAddress)) {
        const std::string localText = ozu::text::Utf16ToMultibyte(rule.localAddress);
        const std::string remoteText = ozu::text::Utf16ToMultibyte(rule.remoteAddress);
        if (tools::ParseNetworkAddress(localText.c_str()).address.family !=
            tools::ParseNetworkAddress(remoteText.c_str()).address.family) {
            throw InvalidSyntaxException(
                TrFormat(Msg::CannotBeUsedTogether2, 0, rule.localAddress, rule.remoteAddress));
        }
    }
    return rule;
}

}  // namespace qel::remote_actions
