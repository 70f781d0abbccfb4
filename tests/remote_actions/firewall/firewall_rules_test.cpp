// The packet rule grammar and the rule commands against a fake task manager.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/types/enum_names.h"
#include "remote_actions/firewall/firewall_add_rule.h"
#include "remote_actions/firewall/firewall_del_rule.h"
#include "remote_actions/firewall/firewall_grammar.h"
#include "remote_actions/firewall/firewall_move_rule.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/remote_actions/firewall/firewall_task.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;
using qel::settings::FirewallSettings;
using qel::settings::PacketRule;
using qel::types::PacketDirection;
using qel::types::PacketProtocol;

// Tests the rule grammar and the commands that use it. Made passes option strings to
// MakePacketRule and flattens the rule, or the refusal, into one line, so the grammar test is a
// table of inputs and texts. The fixture seeds a fake task manager with rules A to D and runs the
// move, add and delete commands on it. The fake keeps what a command writes, so the steps of a
// test build on one another, and Names shows the stored order after them.
std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToMultibyte(text);
}

struct Options {
    // An empty string stands for an option that was not given. The cases use designated
    // initializers, which must follow the order of these members.
    std::string action = {}, protocol = {}, direction = {}, remote = {}, local = {};
};

// The rule's parts that the options set, one line; or the refusal's text.
std::string Made(const Options& o) {
    // Only a syntax refusal becomes text; another exception leaves the function and fails the
    // test.
    try {
        const PacketRule rule = MakePacketRule("", o.action, o.protocol, o.direction, o.remote, o.local, 0);
        return qel::types::ToString(rule.action) + " " + qel::types::ToString(rule.protocol) + " " +
               qel::types::ToString(rule.direction) + " " + Narrow(rule.remoteAddress) + ":" +
               Narrow(rule.remotePorts) + " " + Narrow(rule.localAddress) + ":" + Narrow(rule.localPorts);
    } catch (const InvalidSyntaxException& e) {
        return std::string("refused: ") + e.what();
    }
}

// Letter case counts differently per option. Action, protocol and the word "any" ignore it, while
// a direction must match: "Incoming" passes and "incoming" is refused. Zone words are taken for
// the remote side, but the local side refuses "public" and "trusted". Two addresses must be of one
// family, while a zone goes with an address of either.
TEST(FirewallGrammarTest, TheOptionsOfARule) {
    struct Case {
        Options options;
        const char* made;
    };
    const Case cases[] = {
        {{}, "Allow Any IncomingOutgoing Any:Any Any:Any"},
        {{.protocol = "tcp", .remote = "192.168.0.0/16:1000-2000"},
         "Allow TCP IncomingOutgoing 192.168.0.0/16:1000-2000 Any:Any"},
        {{.protocol = "UDP", .remote = "[fe80::1]:443"}, "Allow UDP IncomingOutgoing fe80::1:443 Any:Any"},
        {{.remote = "fe80::1:443"}, "Allow Any IncomingOutgoing fe80::1:443:Any Any:Any"},
        {{.protocol = "tcp", .remote = "TRUSTED:22"}, "Allow TCP IncomingOutgoing Trusted:22 Any:Any"},
        {{.remote = "10.1.1.1:80"}, "refused: --protocol must be TCP or UDP"},
        {{.protocol = "icmp", .remote = "10.1.1.1:80"}, "refused: --protocol must be TCP or UDP"},
        {{.protocol = "tcp", .remote = "10.1.1.1:2000-1000"},
         "refused: Invalid value '10.1.1.1:2000-1000' for option --remote"},
        {{.remote = "10.0.0.0/33"}, "refused: Invalid value '10.0.0.0/33' for option --remote"},
        {{.local = "public"}, "refused: Invalid value 'public' for option --local"},
        {{.local = "trusted"}, "refused: Invalid value 'trusted' for option --local"},
        {{.remote = "fe80::/10", .local = "10.0.0.0/8"},
         "refused: Address '10.0.0.0/8' and address 'fe80::/10' cannot be used together"},
        {{.remote = "10.1.0.0/16", .local = "10.0.0.0/8"},
         "Allow Any IncomingOutgoing 10.1.0.0/16:Any 10.0.0.0/8:Any"},
        {{.remote = "Public", .local = "fe80::1"}, "Allow Any IncomingOutgoing Public:Any fe80::1:Any"},
        {{.direction = "Incoming"}, "Allow Any Incoming Any:Any Any:Any"},
        {{.direction = "incoming"}, "refused: Invalid value 'incoming' for option --direction"},
        {{.direction = "InOutPacket"}, "Allow Any IncomingOutgoingPacket Any:Any Any:Any"},
        {{.action = "BLOCK", .protocol = "Icmpv6"}, "Block ICMPv6 IncomingOutgoing Any:Any Any:Any"},
        {{.action = "deny"}, "refused: Invalid value 'deny' for option --action"},
        {{.protocol = "sctp"}, "refused: Invalid value 'sctp' for option --protocol"},
        {{.remote = "any", .local = "ANY"}, "Allow Any IncomingOutgoing Any:Any Any:Any"},
        {{.remote = "Local"}, "Allow Any IncomingOutgoing Local:Any Any:Any"},
        {{.remote = "001.2.3.4"}, "refused: Invalid value '001.2.3.4' for option --remote"},
        {{.remote = "1.2.3.4/024"}, "refused: Invalid value '1.2.3.4/024' for option --remote"},
        {{.remote = "1.2.3.256"}, "refused: Invalid value '1.2.3.256' for option --remote"},
        {{.protocol = "tcp", .remote = "1.2.3.4:65536"},
         "refused: Invalid value '1.2.3.4:65536' for option --remote"},
        {{.protocol = "tcp", .remote = "1.2.3.4:0"}, "Allow TCP IncomingOutgoing 1.2.3.4:0 Any:Any"},
        {{.protocol = "tcp", .local = "[fe80::/10]:0080-0090"},
         "Allow TCP IncomingOutgoing Any:Any fe80::/10:80-90"},
        {{.protocol = "tcp", .remote = "1.2.3.4:"}, "refused: Invalid value '1.2.3.4:' for option --remote"},
        {{.remote = "host.example"}, "refused: Invalid value 'host.example' for option --remote"},
        {{.remote = "fe80::1%eth0"}, "refused: Invalid value 'fe80::1%eth0' for option --remote"},
        {{.remote = "10.0.0.1/24"}, "refused: Invalid value '10.0.0.1/24' for option --remote"},
        {{.remote = "::ffff:1.2.3.4"}, "Allow Any IncomingOutgoing ::ffff:1.2.3.4:Any Any:Any"},
        {{.remote = "1:2:3:4:5:6:7:8"}, "Allow Any IncomingOutgoing 1:2:3:4:5:6:7:8:Any Any:Any"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Made(c.options), c.made) << c.options.remote << " " << c.options.local;
    }
}

class FirewallRulesTest : public ::testing::Test {
protected:
    FirewallRulesTest() {
        // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(services.Locator()), ozu::sOk);
        FirewallSettings settings;
        for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
            PacketRule rule;
            rule.name = name;
            settings.packetRules.push_back(rule);
        }
        tasks.settings = services.Hold(settings);
        remote.Offer<qel::IQelTaskManager>(&tasks);
    }

    std::string Names() const {
        std::string names;
        // Reads the settings stored in the fake, so the names show what was written and not what
        // the command held.
        for (const PacketRule& rule : tasks.Firewall().packetRules) {
            names += (names.empty() ? "" : ",") + Narrow(rule.name);
        }
        return names;
    }

    // An empty index selects the rule by name, an empty name by index; with both given, both must
    // fit the same rule.
    void Move(const char* name, ozu::optional_t<std::uint32_t> index, std::uint32_t at) {
        FirewallMoveRule::Create(&local, name, index, at)->Exec(&remote);
    }
    void Add(const char* name, std::uint32_t at) {
        FirewallAddRule::Create(&local, name, "", "", "", "", "", at)->Exec(&remote);
    }
    // Returns the refusal's text, or an empty string if the rule was deleted. A refusal must also
    // leave the count of writes as it was.
    std::string Del(const char* name, ozu::optional_t<std::uint32_t> index) {
        const int writes = tasks.writes;
        try {
            FirewallDelRule::Create(&local, name, index)->Exec(&remote);
            return "";
        } catch (const TaskManagementException& e) {
            EXPECT_EQ(tasks.writes, writes);
            return e.what();
        }
    }

    qel::testing::SettingsServices services;
    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    qel::testing::FirewallTaskManager tasks;
};

TEST_F(FirewallRulesTest, MovesCountWithoutTheMovedRule) {
    // The target position counts in the list after the rule is taken out: without A the list is
    // B,C,D, and position 2 puts A between C and D.
    Move("A", {}, 2);
    EXPECT_EQ(Names(), "B,C,A,D");
    Move("", 3u, 0);
    EXPECT_EQ(Names(), "D,B,C,A");
    // kNoPosition puts the rule at the end.
    Move("B", {}, kNoPosition);
    EXPECT_EQ(Names(), "D,C,A,B");
    // C already stands at index 1, so taking it out and putting it back at 1 leaves the order
    // unchanged.
    Move("C", 1u, 1);
    EXPECT_EQ(Names(), "D,C,A,B");
    // A position past the end is no error; the rule goes last.
    Move("D", {}, 99);
    EXPECT_EQ(Names(), "C,A,B,D");
}

// The default name carries the zero-based index at which the rule is inserted. The first one lands
// at 4 behind A to D, the second at 2, and position 77 is cut to the end of seven rules, giving 7.
// Names are not renumbered later: "#4" ends up at index 6.
TEST_F(FirewallRulesTest, AddedRulesTakeTheirPositionAndDefaultName) {
    Add("", kNoPosition);
    Add("web", 0);
    Add("", 2);
    Add("", 77);
    EXPECT_EQ(Names(), "web,A,Packet rule #2,B,C,D,Packet rule #4,Packet rule #7");
}

TEST_F(FirewallRulesTest, RulesAreFoundByIndexOrByTheirOneName) {
    // Four rules have the indexes 0 to 3, so 4 is one past the end.
    EXPECT_EQ(Del("", 4u), "Packet rule not found");
    EXPECT_EQ(Del("a", {}), "Packet rule not found") << "names match exactly";
    // B stands at index 1; a name and an index that disagree find nothing.
    EXPECT_EQ(Del("B", 0u), "Packet rule not found");
    // Adding does not refuse a name that is already in use. The second A lands at index 4, so the
    // name alone is ambiguous until the index settles it.
    Add("A", kNoPosition);
    EXPECT_EQ(Del("A", {}), "Too many packet rules with name 'A'");
    EXPECT_EQ(Del("A", 4u), "");
    EXPECT_EQ(Del("", 0u), "");
    EXPECT_EQ(Del("C", {}), "");
    EXPECT_EQ(Names(), "B,D");
    EXPECT_EQ(Del("D", 1u), "");
    EXPECT_EQ(Del("B", {}), "");
    // The last rule can go too, which leaves an empty list.
    EXPECT_TRUE(tasks.Firewall().packetRules.empty());
}

}  // namespace
