/*
 * Checks how event, wait, status, user and update command lines become actions, and with which
 * messages faulty ones are refused. Tables of word lists go to shared helpers, and Describe turns
 * an accepted action into one line that is compared with the expected text. Event and wait lines
 * get the filter text parser that FilterParsers offers, while the status, user and update lines
 * are parsed without it. The event query takes shortened options with filter words scattered among
 * them, so many rows pin down which option a short word is taken for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/exceptions/exceptions.h"
#include "remote_actions/events/event_query.h"
#include "remote_actions/events/wait_events.h"
#include "remote_actions/status/app_info.h"
#include "remote_actions/status/oms_info.h"
#include "remote_actions/update/install_update.h"
#include "remote_actions/users/get_user_list.h"
#include "remote_actions/users/grant_role.h"
#include "remote_actions/users/revoke_role.h"
#include "tests/control/parser/filter_parsers.h"
#include "tests/control/parser/parse_command.h"

namespace {

using namespace qel::remote_actions;
using vorn_test::DescribeConditions;
using vorn_test::ParseCommand;

// Finds the type of the action by trying casts and writes its fields under fixed labels. The
// conditions of a filter come last, and the blank before them stays when there are none, which is
// why several expected texts end in a blank.
std::string Describe(IAction* action) {
    std::ostringstream out;
    if (auto* query = dynamic_cast<EventQuery*>(action)) {
        out << "events out='" << query->OutputPath().view() << "' db='" << query->DatabasePath().view()
            << "' last=" << query->Filter().lastCount << " json=" << query->JsonOutput() << " "
            << DescribeConditions(query->Filter());
    } else if (auto* wait = dynamic_cast<WaitEvents*>(action)) {
        out << "wait last=" << wait->Filter().lastCount << " " << DescribeConditions(wait->Filter());
    } else if (auto* info = dynamic_cast<AppInfo*>(action)) {
        out << "app-info json=" << info->JsonOutput();
    } else if (auto* report = dynamic_cast<OmsInfo*>(action)) {
        out << "omsinfo '" << report->OutputFile() << "'";
    } else if (dynamic_cast<GetUserList*>(action) != nullptr) {
        out << "user-list";
    } else if (auto* grant = dynamic_cast<GrantRole*>(action)) {
        // The order differs from the command line, which gives the role first: "--grant-role admin
        // backupop" is written as user=backupop role=admin.
        out << "grant user=" << grant->User() << " role=" << grant->Role();
    } else if (auto* revoke = dynamic_cast<RevokeRole*>(action)) {
        out << "revoke user=" << revoke->User() << " role=" << revoke->Role();
    } else if (dynamic_cast<InstallUpdate*>(action) != nullptr) {
        out << "update";
    } else {
        out << "another action";
    }
    return out.str();
}

constexpr char kWrongCount[] = "Incorrect number of arguments";

// An option may be cut short: "--d" is taken for --db, "--fi" for --file and "--j" for --json. An
// option with a value is closed once it is filled, so in "-- a -- b" the first "--" takes --file
// and the second, with that one closed, takes --db. The count works alike: "-" and the empty word
// stand for -n while it has no value, and after that they go to the filter.
TEST(EventParsersTest, WordsOptionsAndCountsReachTheActions) {
    vorn_test::FilterParsers filters;
    // In the row with " 7 " the first empty word opens the count, 7 is read without its blanks,
    // and the second empty word falls into the filter, where it leaves no trace in the condition.
    // 4294967295 is 2^32 - 1, the largest count accepted. For the wait command "-x%" and "-n" are
    // plain filter words from the start.
    vorn_test::ExpectAccepted(
        {
            {{"-E", "--query"}, "events out='' db='' last=0 json=0 "},
            // Filter words around the options, joined with one blank.
            {{"-E", "--query", "EventId", "-n", "5", "==", "--json", "3"},
             "events out='' db='' last=5 json=1 [0 AND EventId == 3]"},
            {{"-E", "--query", "--d", "/var/e.db", "--fi", "out.txt", "--j"},
             "events out='out.txt' db='/var/e.db' last=0 json=1 "},
            // "--" is the first option still open.
            {{"-E", "--query", "--", "a", "--", "b"}, "events out='a' db='b' last=0 json=0 "},
            // An empty value leaves its option open.
            {{"-E", "--query", "--file", "", "--file", "x", "-n", "", "-n", "5"},
             "events out='x' db='' last=5 json=0 "},
            {{"-E", "--query", "-n", ""}, "events out='' db='' last=0 json=0 "},
            // Once counted, "-n", "-" and the empty word are filter words.
            {{"-E", "--query", "-n", "1", "TaskName", "==", "-n"},
             "events out='' db='' last=1 json=0 [0 AND TaskName == -n]"},
            {{"-E", "--query", "", " 7 ", "EventType", "==", "", "4"},
             "events out='' db='' last=7 json=0 [0 AND EventType == 4]"},
            {{"-E", "--query", "-n", "1", ""}, "events out='' db='' last=1 json=0 "},
            {{"-E", "--query", "-", "4294967295"}, "events out='' db='' last=4294967295 json=0 "},
            {{"-E", "--query", "Date >= '2024-01-02 03:04:05' and TaskName contains a"},
             "events out='' db='' last=0 json=0 [0 AND Date >= 2024-01-02 03:04:05][0 AND TaskName contains "
             "a]"},
            {{"-W", "--query"}, "wait last=0 "},
            {{"-W", "--query", "TaskName", "like", "-x%", "or", "EventId", ">", "-n"},
             "wait last=0 [0 AND TaskName like -x%][0 OR EventId > -n]"},
        },
        Describe, &filters, vorn_test::Exec::ParsedOnly);
}

// Rows with two faults fix the order of the checks. In "-n x --x" the unknown word wins over the
// bad count that stands before it, so the count is converted only after the words have been
// sorted. The backup query differs here: it reports its bad count ahead of a later unknown word.
TEST(EventParsersTest, BadCommandLinesAreRefusedInTheirOrder) {
    // The tail of the message, from the closing quote on. A row puts the offending value in front,
    // so "Invalid value '12x" plus this tail makes the full text for 12x.
    constexpr char kBadCount[] = "' for '-n' option. Value must be positive and less than '4294967295'";
    vorn_test::FilterParsers filters;
    // A second --file is unknown because the first, with the value "a", closed the option.
    // "--jsonx" fails because a word may be shorter than its option but not longer. In the row
    // that starts with an empty word, that word opened the count, so --file is met where a value
    // is due and -n is named as the option without one.
    vorn_test::ExpectInvalidSyntax(
        {
            {{"-E", "--query", "-n", "12x"}, (std::string("Invalid value '12x") + kBadCount).c_str()},
            {{"-E", "--query", "-n", "4294967296"},
             (std::string("Invalid value '4294967296") + kBadCount).c_str()},
            {{"-E", "--query", "-n", "-1"}, (std::string("Invalid value '-1") + kBadCount).c_str()},
            {{"-E", "--query", "--x"}, "Unknown argument: '--x'"},
            {{"-E", "--query", "--file", "a", "--file", "b"}, "Unknown argument: '--file'"},
            {{"-E", "--query", "--db", "a", "--d", "b"}, "Unknown argument: '--d'"},
            {{"-E", "--query", "--jsonx"}, "Unknown argument: '--jsonx'"},
            // Arguments before the count, the count before the filter.
            {{"-E", "--query", "-n", "x", "--x"}, "Unknown argument: '--x'"},
            {{"-E", "--query", "Bogus == 1", "-n", "x"},
             (std::string("Invalid value 'x") + kBadCount).c_str()},
            {{"-E", "--query", "--file"}, "Missing required value for argument '--file'"},
            {{"-E", "--query", "--db", "--json"}, "Missing required value for argument '--db'"},
            {{"-E", "--query", "-n"}, "Missing required value for argument '-n'"},
            {{"-E", "--query", "", "--file", "x"}, "Missing required value for argument '-n'"},
            {{"-E", "--query", "Bogus == 1"},
             "Invalid logical expression format: 'Bogus == 1' error in 'Bogus'"},
            {{"-W", "--query", "--json"}, "Unknown argument: '--json'"},
            {{"-W", "--query", "EventId", "==", "1", "--"}, "Unknown argument: '--'"},
            {{"-W", "--query", "EventId", "~", "1"},
             "Invalid logical expression format: 'EventId ~ 1' error in '~'"},
        },
        &filters);
}

// The filter text parser is asked for only when a word was taken as a filter word, and a control tool
// without one cannot take a filter.
TEST(EventParsersTest, TheFilterParserIsAskedForOnlyForFilterWords) {
    // One set of parsers serves the locators built on it below, so the fetch counts add up over
    // the whole test.
    vorn_test::FilterParsers filters;
    for (const std::vector<const char*>& words :
         {std::vector<const char*>{"-E", "--query", "-n", "1", "--json"}, {"-W", "--query"}}) {
        vorn_test::ComponentLocator locator(&filters);
        ParseCommand(&locator, words);
        EXPECT_EQ(filters.Fetches<qel::IQueryFilterParser>(), 0);
    }
    // An empty word after the count is a filter word, and the text it makes is parsed.
    vorn_test::ComponentLocator locator(&filters);
    ParseCommand(&locator, {"-E", "--query", "-n", "1", ""});
    // The count was still 0 after the loop and is not reset, so 1 means that the last line alone
    // fetched the parser, and did so once.
    EXPECT_EQ(filters.Fetches<qel::IQueryFilterParser>(), 1);
    vorn_test::ComponentLocator without;
    EXPECT_NE(ParseCommand(&without, {"-W", "--query"}), nullptr);
    // "-W --query -x" fails for want of a parser and not as an unknown argument, because the wait
    // command takes "-x" for a filter word. The first list spells out its type, since the loop
    // cannot deduce one from bare braces.
    for (const std::vector<const char*>& words :
         {std::vector<const char*>{"-E", "--query", "EventId == 1"}, {"-W", "--query", "-x"}}) {
        try {
            ParseCommand(&without, words);
            // Marks the test as failed when a filter is accepted although no parser for it is
            // offered.
            ADD_FAILURE() << "parsed";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), ozu::eNoInterface);
        }
    }
}

// The single word after --app-info is matched as a shortened --json. "-" and even the empty word
// are beginnings of it, so both switch JSON on.
TEST(StatusParsersTest, ArgumentsReachTheActions) {
    // Relative output paths are made absolute against this directory, so the expected texts are
    // built from it. In "./a/./b/.." the single dots vanish and "b/.." cancels out, which leaves
    // "a" under this directory, without a trailing slash.
    const std::string here = std::filesystem::current_path().string();
    vorn_test::ExpectAccepted(
        {
            {{"-S", "--app-info"}, "app-info json=0"},
            {{"-S", "--app-info", "--json"}, "app-info json=1"},
            {{"-S", "--app-info", "--j"}, "app-info json=1"},
            {{"-S", "--app-info", "-"}, "app-info json=1"},
            {{"-S", "--app-info", ""}, "app-info json=1"},
            {{"-U", "--get-user-list"}, "user-list"},
            // The user before the role; the role is read when the command runs.
            {{"-U", "--grant-role", "admin", "backupop"}, "grant user=backupop role=admin"},
            {{"-U", "--grant-role", "ADMIN", "backupop"}, "grant user=backupop role=ADMIN"},
            {{"-U", "--revoke-role", "guest", "x"}, "revoke user=x role=guest"},
            {{"-T", "--update-application"}, "update"},
            {{"-S", "--omsinfo", "--file", "/tmp//r/../report.json"}, "omsinfo '/tmp/report.json'"},
            {{"-S", "--omsinfo", "--fi", "r.json"}, ("omsinfo '" + here + "/r.json'").c_str()},
            {{"-S", "--omsinfo", "", "./a/./b/.."}, ("omsinfo '" + here + "/a'").c_str()},
        },
        Describe, nullptr, vorn_test::Exec::ParsedOnly);
}

TEST(StatusParsersTest, BadCommandLinesAreRefused) {
    // "--out" is no beginning of --file, and the complaint names the option that was expected, not
    // the word that was given.
    constexpr char kMissingFile[] = "Missing required value for argument '--file'";
    // --omsinfo takes exactly two words, the option and the path, so one or three fail on the
    // number of words before the option is looked at.
    vorn_test::ExpectInvalidSyntax({
        {{"-S", "--app-info", "--jsonx"}, "Unknown argument: '--jsonx'"},
        {{"-S", "--app-info", "json"}, "Unknown argument: 'json'"},
        {{"-S", "--app-info", "--json", "--json"}, kWrongCount},
        {{"-S", "--omsinfo", "--out", "r.json"}, kMissingFile},
        {{"-S", "--omsinfo", "r.json"}, kWrongCount},
        {{"-S", "--omsinfo", "--file", "a", "b"}, kWrongCount},
        {{"-U", "--get-user-list", "--json"}, kWrongCount},
        {{"-U", "--grant-role", "admin"}, kWrongCount},
        {{"-U", "--revoke-role", "admin", "a", "b"}, kWrongCount},
        {{"-T", "--update-application", "now"}, kWrongCount},
    });
    // The option is right and only its path is empty, so the refusal has the path type and not the
    // syntax one.
    vorn_test::ExpectRefused<InvalidPathException>({
        {{"-S", "--omsinfo", "--file", ""}, "Invalid path to file: ''"},
    });
}

}  // namespace
