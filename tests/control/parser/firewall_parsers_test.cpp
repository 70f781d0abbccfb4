/*
 * Checks that firewall command lines reach their actions with the words as typed, that faulty
 * lines are refused with the expected message, and that the editing commands trace the entry to
 * their parser. Describe and Index flatten an action into one line of text, which is compared with
 * a table. The parser judges the form of options and numbers but not the meaning of text values,
 * so a made-up action such as "bogus" passes through to the action object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "remote_actions/firewall/firewall_add_rule.h"
#include "remote_actions/firewall/firewall_add_zone.h"
#include "remote_actions/firewall/firewall_del_rule.h"
#include "remote_actions/firewall/firewall_del_zone.h"
#include "remote_actions/firewall/firewall_move_rule.h"
#include "remote_actions/firewall/firewall_query.h"
#include "tests/control/parser/parse_command.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;
using vorn_test::ParseCommand;

// Writes "none" for an unset index to keep it apart from index 0, which is a valid choice:
// "--index 0" gives index=0, while a rule chosen by name alone gives index=none.
std::string Index(const ozu::optional_t<std::uint32_t>& index) {
    return index ? std::to_string(*index) : "none";
}

// The values a firewall action holds, one line.
std::string Describe(IAction* action) {
    // Labels are written for empty values too, so an option that was not given shows as "name="
    // followed directly by a blank. A change of label or order here must be carried into the
    // expected texts.
    std::ostringstream out;
    if (auto* add = dynamic_cast<FirewallAddRule*>(action)) {
        // The position prints as a plain number. Without --at it is 4294967295, which is 2^32 - 1,
        // so the text is the same as when that number is typed out.
        out << "add-rule name=" << add->Name() << " action=" << add->Action()
            << " protocol=" << add->Protocol() << " direction=" << add->Direction()
            << " remote=" << add->Remote() << " local=" << add->Local() << " at=" << add->Position();
    } else if (auto* del = dynamic_cast<FirewallDelRule*>(action)) {
        out << "del-rule name=" << del->Name() << " index=" << Index(del->Index());
    } else if (auto* move = dynamic_cast<FirewallMoveRule*>(action)) {
        // The index may be unset when a name picks the rule, while the position falls back to
        // 4294967295 as it does for a new rule.
        out << "move-rule name=" << move->Name() << " index=" << Index(move->Index())
            << " at=" << move->Position();
    } else if (auto* addZone = dynamic_cast<FirewallAddZone*>(action)) {
        out << "add-zone zone=" << addZone->Zone() << " address=" << addZone->Address();
    } else if (auto* delZone = dynamic_cast<FirewallDelZone*>(action)) {
        out << "del-zone zone=" << delZone->Zone() << " address=" << delZone->Address()
            << " index=" << Index(delZone->Index());
    } else if (dynamic_cast<FirewallQuery*>(action) != nullptr) {
        out << "query";
    } else {
        out << "another action";
    }
    return out.str();
}

// Numbers are read as decimal, with white space around them dropped and a plus sign allowed:
// "\t007\n" and "+7" both give 7. A value may start with one dash, so "--remote -x" stores "-x".
// The second row gives the options out of their printed order to show that each one fills its own
// field.
TEST(FirewallParsersTest, WordsReachTheActionAsTyped) {
    // The expected texts are all literals, so the table can be a named variable; no string built
    // on the fly has to be kept alive for it.
    const std::vector<vorn_test::AcceptedLine> lines = {
        {{"-F", "--add-rule"}, "add-rule name= action= protocol= direction= remote= local= at=4294967295"},
        {{"--add-rule", "--local", "10.0.0.0/8:80-90", "--action", "ALLOW", "--protocol", "Tcp",
          "--direction", "inout", "--remote", "trusted", "--name", "web", "--at", "0"},
         "add-rule name=web action=ALLOW protocol=Tcp direction=inout remote=trusted "
         "local=10.0.0.0/8:80-90 at=0"},
        // An empty value leaves the option unset, so it may be given again.
        {{"--add-rule", "--name", "", "--name", "second"},
         "add-rule name=second action= protocol= direction= remote= local= at=4294967295"},
        {{"--add-rule", "--remote", "-x", "--action", "bogus"},
         "add-rule name= action=bogus protocol= direction= remote=-x local= at=4294967295"},
        {{"--add-rule", "--at", " 7 "}, "add-rule name= action= protocol= direction= remote= local= at=7"},
        {{"--add-rule", "--at", "+7"}, "add-rule name= action= protocol= direction= remote= local= at=7"},
        {{"--add-rule", "--at", "\t007\n"},
         "add-rule name= action= protocol= direction= remote= local= at=7"},
        {{"--add-rule", "--at", "4294967295"},
         "add-rule name= action= protocol= direction= remote= local= at=4294967295"},
        {{"--del-rule", "--name", "web"}, "del-rule name=web index=none"},
        {{"--del-rule", "--index", "3", "--name", "web"}, "del-rule name=web index=3"},
        {{"--del-rule", "--index", "0"}, "del-rule name= index=0"},
        {{"--move-rule", "--index", "1"}, "move-rule name= index=1 at=4294967295"},
        {{"--move-rule", "--at", "2", "--name", "web"}, "move-rule name=web index=none at=2"},
        {{"--add-zone", "Trusted", "--address", "10.0.0.0/24"}, "add-zone zone=Trusted address=10.0.0.0/24"},
        // The first word is the zone whatever it holds; the command judges it.
        {{"--add-zone", "--zone", "--address", "fe80::1"}, "add-zone zone=--zone address=fe80::1"},
        {{"--add-zone", "", "--address", "a"}, "add-zone zone= address=a"},
        {{"--del-zone", "Local", "--index", "0"}, "del-zone zone=Local address= index=0"},
        {{"--del-zone", "Public", "--address", "::1", "--index", "2"},
         "del-zone zone=Public address=::1 index=2"},
        {{"--del-zone", "Public", "--address", "::1"}, "del-zone zone=Public address=::1 index=none"},
        {{"-F", "--query"}, "query"},
    };
    vorn_test::ExpectAccepted(lines, Describe, nullptr, vorn_test::Exec::ParsedOnly);
}

// Unlike the event query, these commands take no shortened options. An unknown word with two
// dashes in front gives "Incorrect option" and other stray words give "Unknown argument", so
// "--nam" and "-n" fail with different texts.
TEST(FirewallParsersTest, BadCommandLinesAreRefusedByTheirFirstFault) {
    // An empty number is an error, whereas an empty text leaves its option unset: "--at" with ""
    // fails at once, but "--del-rule --name" with "" gets as far as the check for a missing --name
    // or --index. A minus sign is refused even in "-0". A repeated option is noticed before its
    // value is read, so "--index 0 --index x" complains about the repeat. In "--add-zone --zone
    // Trusted" the word "--zone" is used up as the zone, which makes "Trusted" the stray one.
    vorn_test::ExpectInvalidSyntax({
        // numeric options
        {{"--add-rule", "--at", "-1"}, "Invalid value '-1' for numeric option --at"},
        {{"--add-rule", "--at", "4294967296"}, "Invalid value '4294967296' for numeric option --at"},
        {{"--add-rule", "--at", "0x10"}, "Invalid value '0x10' for numeric option --at"},
        {{"--add-rule", "--at", ""}, "Invalid value '' for numeric option --at"},
        {{"--add-rule", "--at", " "}, "Invalid value ' ' for numeric option --at"},
        {{"--add-rule", "--at", "+-1"}, "Invalid value '+-1' for numeric option --at"},
        {{"--add-rule", "--at", "1 2"}, "Invalid value '1 2' for numeric option --at"},
        {{"--move-rule", "--index", "-0"}, "Invalid value '-0' for numeric option --index"},
        {{"--add-rule", "--at", "1", "--at", "2"}, "Option '--at' is already set"},
        {{"--del-zone", "Local", "--index", "0", "--index", "x"}, "Option '--index' is already set"},
        // text options
        {{"--add-rule", "--name", "a", "--name", "b"}, "Option '--name' is already set"},
        {{"--add-rule", "--name"}, "Missing required value for argument '--name'"},
        {{"--add-rule", "--name", "--action", "allow"}, "Missing required value for argument '--name'"},
        // option words: whole and case-sensitive
        {{"--add-rule", "--Name", "x"}, "Incorrect option '--Name'"},
        {{"--add-rule", "--nam", "x"}, "Incorrect option '--nam'"},
        {{"--add-rule", "--", "x"}, "Incorrect option '--'"},
        {{"--add-rule", "name", "x"}, "Unknown argument: 'name'"},
        {{"--add-rule", "-n", "x"}, "Unknown argument: '-n'"},
        {{"--add-rule", ""}, "Unknown argument: ''"},
        {{"--del-rule", "--at", "3"}, "Incorrect option '--at'"},
        // the first offending word decides, the required options come last
        {{"--add-rule", "--at", "x", "--bogus"}, "Invalid value 'x' for numeric option --at"},
        {{"--add-rule", "--bogus", "--at", "x"}, "Incorrect option '--bogus'"},
        {{"--del-rule", "--bogus"}, "Incorrect option '--bogus'"},
        {{"--del-rule"}, "Missing --name or --index option"},
        {{"--del-rule", "--name", ""}, "Missing --name or --index option"},
        {{"--move-rule", "--at", "3"}, "Missing --name or --index option"},
        // zones
        {{"--add-zone"}, "Incorrect number of arguments"},
        {{"--add-zone", "Trusted"}, "Missing --address option"},
        {{"--add-zone", "Trusted", "--address", ""}, "Missing --address option"},
        {{"--add-zone", "Trusted", "x"}, "Unknown argument: 'x'"},
        {{"--add-zone", "--zone", "Trusted"}, "Unknown argument: 'Trusted'"},
        {{"--add-zone", "Trusted", "--zone", "x"}, "Incorrect option '--zone'"},
        {{"--add-zone", "Trusted", "--index", "1"}, "Incorrect option '--index'"},
        {{"--del-zone"}, "Incorrect number of arguments"},
        {{"--del-zone", "Trusted"}, "Missing --address or --index option"},
        // the query takes nothing
        {{"-F", "--query", "x"}, "Unknown argument: 'x'"},
        {{"-F", "--query", "", "y"}, "Unknown argument: ''"},
    });
}

TEST(FirewallParsersTest, EditingParsersTraceTheirEntry) {
    // The rows are all well-formed lines: a refused one would throw out of the loop and end the
    // test before the remaining rows ran.
    const struct {
        std::vector<const char*> words;
        bool traced;
    } lines[] = {
        {{"--add-rule"}, true},
        {{"--del-rule", "--index", "0"}, true},
        {{"--move-rule", "--index", "0"}, true},
        {{"--add-zone", "Local", "--address", "a"}, true},
        {{"--del-zone", "Local", "--index", "0"}, true},
        {{"-F", "--query"}, false},
    };
    for (const auto& line : lines) {
        // Adds the command line to a failure message, since the check below is the same for all
        // rows and would not tell them apart.
        SCOPED_TRACE(vorn_test::JoinWords(line.words));
        // A new locator for each line brings its own tracer, so the texts of an earlier line are
        // not counted again.
        vorn_test::ComponentLocator locator;
        ParseCommand(&locator, line.words);
        int entries = 0;
        // The search looks for the end of a function signature, so it depends on Parse being a
        // const member without parameters. A change to that signature would bring the count down
        // to 0 though the entry is still traced.
        for (const std::string& text : locator.tracer.Texts(ozu::eTraceDebug)) {
            entries += text.find("::Parse() const") != std::string::npos ? 1 : 0;
        }
        // Compared for equality, so an entry traced twice fails just as a missing one does, and
        // the query must leave none at all.
        EXPECT_EQ(entries, line.traced ? 1 : 0);
    }
}

}  // namespace
