/*
 * Checks the table of message texts as a whole and the Format function that fills them. Most
 * checks walk texts::All(), so a new entry is covered without a new test, but the group sizes have
 * to be updated with it. The accessors and a few fixed texts are compared with the table, and
 * Format is compared with a substitution done here by regular expression.
 */
#include "component/watchdog/source/common/texts.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace watchdog {
namespace {

using texts::Group;

TEST(TextsTest, TheTableHoldsItsFiveGroupsInOrder) {
    const std::vector<std::pair<Group, std::size_t>> expected = {{Group::Option, 57},
                                                                 {Group::General, 1},
                                                                 {Group::Connection, 32},
                                                                 {Group::Server, 68},
                                                                 {Group::Daemon, 44}};
    std::vector<std::pair<Group, std::size_t>> runs;
    std::set<std::string_view> names;
    for (const texts::Entry& entry : texts::All()) {
        // A new run starts at each change of group, so a group split over two places gives an
        // extra run and fails the comparison even when its total is right.
        if (runs.empty() || runs.back().first != entry.group) {
            runs.emplace_back(entry.group, 0);
        }
        ++runs.back().second;
        // insert reports false for a name already seen, which makes a duplicate name fail here.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_FALSE(entry.text.empty()) << entry.name;
    }
    EXPECT_EQ(runs, expected);
}

TEST(TextsTest, AccessorsGiveTheirRowOfTheTable) {
    std::map<std::string_view, std::string_view> byName;
    for (const texts::Entry& entry : texts::All()) {
        byName[entry.name] = entry.text;
    }
    EXPECT_EQ(byName["ConnectionNotOpened"], texts::ConnectionNotOpened());
    EXPECT_EQ(texts::ConnectionNotOpened(), "Connection not opened");
    EXPECT_EQ(texts::UnknownException(), "Unknown exception");
    EXPECT_EQ(texts::PidFileUnlockFailed(), "Unlock of pid-file %1% failed");
    EXPECT_EQ(texts::All().front().text, "Option %1% has no meaning without %2% option");
}

// Every text with placeholders numbers them 1 to N without a gap, and formatting fills each of them
// (and turns %% into %) exactly as a plain substitution would.
TEST(TextsTest, EveryPlaceholderIsFilledInOrder) {
    const std::regex placeholder("%([0-9]+)%");
    for (const texts::Entry& entry : texts::All()) {
        const std::string text(entry.text);
        // A set counts a repeated placeholder once: "%1% %2% %1%" gives {1, 2}.
        std::set<int> numbers;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
             it != std::sregex_iterator(); ++it) {
            numbers.insert(std::stoi((*it)[1]));
        }
        if (numbers.empty()) {
            EXPECT_EQ(Format(entry.text), text);
            continue;
        }
        ASSERT_EQ(*numbers.begin(), 1) << entry.name;
        // With 1 as the smallest, a largest number equal to the count rules out gaps: {1, 3} has
        // largest 3 but size 2.
        ASSERT_EQ(static_cast<std::size_t>(*numbers.rbegin()), numbers.size()) << entry.name;

        // Placeholders go first. In "%1%%2%" the middle "%%" belongs to two placeholders, and
        // shrinking it first would destroy both.
        std::string expected = std::regex_replace(text, placeholder, "<$1>");
        // The search goes on after the "%" just written, so "%%%%" becomes "%%" and not "%".
        for (std::size_t at = expected.find("%%"); at != std::string::npos;
             at = expected.find("%%", at + 1)) {
            expected.replace(at, 2, "%");
        }
        const std::vector<std::string> a = {"<1>", "<2>", "<3>", "<4>"};
        ASSERT_LE(numbers.size(), a.size()) << entry.name;
        // Four arguments are passed whatever the text needs, so Format has to accept surplus ones;
        // too few make it throw, as the last test shows. A text with five placeholders needs a
        // longer list here.
        EXPECT_EQ(Format(entry.text, a[0], a[1], a[2], a[3]), expected) << entry.name;
    }
}

TEST(TextsTest, FormatWritesNumbersAsTheirStreamsDo) {
    EXPECT_EQ(Format("connection {socket:%1%}", -1), "connection {socket:-1}");
    EXPECT_EQ(Format("%1% of %2%", 20u, std::size_t{40}), "20 of 40");
    EXPECT_THROW(Format("%1% and %2%", 1), boost::io::too_few_args);
}

}  // namespace
}  // namespace watchdog
