// The firewall query against a recording firewall state: the order of the tables, the text of a rule
// and the failure of one table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/protection/firewall_state.h"
#include "remote_actions/firewall/firewall_query.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using qel::firewall::Chain;
using qel::firewall::Rule;
using qel::firewall::State;
using qel::remote_actions::FirewallQuery;

// Checks the text that the firewall query command builds from the firewall's tables. The fixture
// offers a fake firewall state through the remote locator, and Query runs a new command against
// it. The fake logs the family and table of a request, fills in the IPv4 filter table and can
// refuse one chosen table. The tests compare whole output texts, so a change in spacing, in order
// or in the word "empty" shows up here.
class FakeFirewall : public vorn_test::StackObject<qel::firewall::IFirewallState> {
public:
    result_t GetState(qel::types::IPAddressFamily::Type family, const ozu::types::string8_t& table,
                      State& state) const override {
        const std::string name = (family == qel::types::IPAddressFamily::IPv4 ? "ipv4 " : "ipv6 ") +
                                 std::string(table.data(), table.size());
        // Logged before the refusal below, so a table that fails still counts among the asked
        // ones.
        asked.push_back(name);
        if (name == failing) {
            return ozu::eAccessDenied;
        }
        // For the other tables `state` stays as the caller passed it. The "empty" lines expected
        // after a filled filter table therefore hold only if the query does not carry chains from
        // one table into the next.
        if (name == "ipv4 filter") {
            state = filter;
        }
        return ozu::sOk;
    }

    State filter;  // the IPv4 filter table; every other table has no chains
    std::string failing;
    // Mutable because the interface declares GetState const.
    mutable std::vector<std::string> asked;
};

class FirewallQueryTest : public ::testing::Test {
protected:
    FirewallQueryTest() { remote.Offer<qel::firewall::IFirewallState>(&firewall); }

    qel::CommandResult Query() { return FirewallQuery::Create(&local)->Exec(&remote); }

    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    FakeFirewall firewall;
};

// The five tables that follow the IPv4 filter. There is no newline at the end because the query's
// text has none; tests put their own filter lines in front.
constexpr char kEmptyTables[] =
    "ipv4 mangle empty\nipv4 nat empty\nipv6 filter empty\n"
    "ipv6 mangle empty\nipv6 nat empty";

TEST_F(FirewallQueryTest, SixTablesInTheirOrder) {
    const qel::CommandResult result = Query();
    EXPECT_EQ(result.text, std::string("ipv4 filter empty\n") + kEmptyTables);
    EXPECT_EQ(result.code, ozu::sOk);
    EXPECT_EQ(firewall.asked, (std::vector<std::string>{"ipv4 filter", "ipv4 mangle", "ipv4 nat",
                                                        "ipv6 filter", "ipv6 mangle", "ipv6 nat"}));
}

Rule MakeRule(std::vector<const char*> matches, std::vector<const char*> target) {
    Rule rule;
    for (const char* word : matches) {
        rule.matches.push_back(ozu::types::string8_t(word));
    }
    for (const char* word : target) {
        rule.target.push_back(ozu::types::string8_t(word));
    }
    return rule;
}

TEST_F(FirewallQueryTest, TheTextOfARule) {
    Rule jump = MakeRule({"-p", "tcp", "--dport", "22"}, {"ACCEPT"});
    Rule go = MakeRule({}, {"product_chain"});
    // The flag turns the "-j" before the target into "-g".
    go.isGoto = true;
    Rule matchesOnly = MakeRule({"-s", "10.0.0.0/8"}, {});
    matchesOnly.tag = "t1";
    Rule notes = MakeRule({"-i", "lo"}, {"RETURN"});
    notes.zone = "Trusted";
    notes.name = "web";
    notes.extra = "--extra";
    notes.tag = "t2";
    // The same rule with the flag set prints its target words alone: the matches, the "-j" and the
    // notes all disappear.
    Rule targetOnly = notes;
    targetOnly.targetOnly = true;
    // Empty words are kept and joined with single spaces, so "-m" and an empty word give two
    // spaces before "-j", and the target ends in a space.
    Rule emptyWord = MakeRule({"-m", ""}, {"DROP", ""});
    struct Case {
        Rule rule;
        const char* text;
    };
    const Case cases[] = {
        {jump, "-p tcp --dport 22 -j ACCEPT"},
        {go, "-g product_chain"},
        {matchesOnly, "-s 10.0.0.0/8 tag t1"},
        {notes, "-i lo -j RETURN tag t2 --extra name web zone Trusted"},
        {targetOnly, "RETURN"},
        {emptyWord, "-m  -j DROP "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        firewall.filter = {Chain{ozu::types::string8_t("INPUT"), {c.rule}}};
        EXPECT_EQ(Query().text, std::string("ipv4 filter INPUT ") + c.text + "\n" + kEmptyTables);
    }

    // Each rule repeats the table and chain in front. A chain without rules gets its own "empty"
    // line, which names the chain, unlike the line of a table without chains.
    firewall.filter = {Chain{ozu::types::string8_t("INPUT"), {jump, go}},
                       Chain{ozu::types::string8_t("OUTPUT"), {}}};
    EXPECT_EQ(Query().text, std::string("ipv4 filter INPUT -p tcp --dport 22 -j ACCEPT\n"
                                        "ipv4 filter INPUT -g product_chain\n"
                                        "ipv4 filter OUTPUT empty\n") +
                                kEmptyTables);
}

TEST_F(FirewallQueryTest, AFailureOfOneTableShowsNothing) {
    firewall.failing = "ipv6 mangle";
    try {
        Query();
        ADD_FAILURE() << "no exception";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
        EXPECT_NE(ozu::text::Utf16ToUtf8<std::string>(e.GetDescription()).find("Cannot get firewall state"),
                  std::string::npos);
    }
    // Three IPv4 tables, then the IPv6 filter and the failing mangle table make five.
    EXPECT_EQ(firewall.asked.size(), 5u) << "the last table is not asked for";

    vorn_test::FakeLocator none;
    none.Refuse<qel::firewall::IFirewallState>(ozu::eNoInterface);
    EXPECT_THROW(FirewallQuery::Create(&local)->Exec(&none), ozu::CheckResultFailedException);
}

}  // namespace
