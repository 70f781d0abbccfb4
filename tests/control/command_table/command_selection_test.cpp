/*
 * Checks how SelectCommand finds the row of the command table that the user's words mean. The
 * tests use the real table but replace each factory with one that notes its row number and
 * arguments, so no command is ever built. A selection ends in one of four ways: a factory is
 * called, or an exception reports an unknown command, an ambiguous one or a request for help. The
 * expected help is put together from the table's own rows, while other expected texts are written
 * out.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_table/command_table.h"
#include "localization/translator.h"

namespace {

using qel::control::CommandDescription;
using qel::control::CommandEntry;
using qel::control::CommandTable;
using namespace qel::remote_actions;

std::string HelpText(const CommandEntry& row) {
    return qel::TranslationInnards::Tr(row.help, 0);
}

// The real table with factories that record which row was chosen and with which arguments.
class SelectionTest : public ::testing::Test {
protected:
    SelectionTest() : m_table(qel::control::BuildCommandTable()) {
        for (size_t i = 0; i < m_table.size(); ++i) {
            // The index is captured by value, so each factory remembers its own row; by reference
            // they would all share a loop variable that no longer exists.
            m_table[i].factory = [this, i](ozu::IServiceLocator*, int argc, const char* const* argv) {
                m_row = static_cast<int>(i);
                m_arguments.assign(argv, argv + argc);
                // No parser is made. The tests judge a selection only by what was noted and by the
                // description filled in.
                return ozu::objptr_t<IParser>();
            };
        }
    }

    void Select(std::vector<const char*> words) {
        // Cleared so that the row of an earlier case cannot make a later one pass; -1 afterwards
        // means that no factory was called.
        m_row = -1;
        m_arguments.clear();
        // The null locator is enough because the replaced factories ignore it.
        qel::control::SelectCommand(m_table, nullptr, static_cast<int>(words.size()), words.data(),
                                    &m_selected);
    }

    // The help texts of the rows of one group (every row for an empty group), in table order.
    std::string HelpOf(const std::string& group) const {
        // The text carried by the help exception starts with a line feed, so the expected one does
        // too.
        std::string help = "\n";
        for (const CommandEntry& row : m_table) {
            if (group.empty() || row.group == group) {
                help += HelpText(row);
            }
        }
        return help;
    }

    CommandTable m_table;
    CommandDescription m_selected;
    int m_row = -1;
    std::vector<std::string> m_arguments;
};

TEST_F(SelectionTest, EveryRowIsDescribedByItsHelpText) {
    std::set<std::string> groups;
    for (const CommandEntry& row : m_table) {
        const std::string help = HelpText(row);
        // The group in the first column, plain or in brackets.
        EXPECT_TRUE(help.rfind(" " + row.group + " ", 0) == 0 || help.rfind("[" + row.group + "] ", 0) == 0)
            << row.command << ": " << help;
        EXPECT_NE(help.find(row.command), std::string::npos) << help;
        EXPECT_EQ(help.back(), '\n') << row.command;
        EXPECT_EQ(row.command.rfind("--", 0), 0u);
        // Gathers the groups in use, so that the final check fails for a group added to or dropped
        // from the table.
        groups.insert(row.group);
    }
    EXPECT_EQ(groups, (std::set<std::string>{"-A", "-B", "-C", "-D", "-E", "-F", "-H", "-N", "-S", "-T", "-U",
                                             "-W"}));
}

struct SelectedCase {
    std::vector<const char*> words;
    const char* group;
    const char* command;
    std::vector<std::string> arguments;
};

TEST_F(SelectionTest, SelectsOneRowAndHandsItTheRemainingWords) {
    // Missing dashes are filled in, and a beginning is enough when it fits one row: "--start"
    // finds --start-task. A group alone, such as -D, will do where it leaves one candidate. Once
    // the command is found, the remaining words are passed on untouched, so the -W after "t" is an
    // argument and not a group, and --help after a command is left to that command.
    const SelectedCase cases[] = {
        {{"-T", "--start-task", "t", "-W"}, "-T", "--start-task", {"t", "-W"}},
        {{"--start-task", "t"}, "-T", "--start-task", {"t"}},
        {{"start-task", "x"}, "-T", "--start-task", {"x"}},
        {{"-start-task", "x"}, "-T", "--start-task", {"x"}},
        {{"--start"}, "-T", "--start-task", {}},
        {{"-T", "--start-task", "--help"}, "-T", "--start-task", {"--help"}},
        {{"-D"}, "-D", "--get-device-list", {}},
        {{"-W"}, "-W", "--query", {}},
        {{"-E"}, "-E", "--query", {}},
        {{"--restore", "5"}, "-B", "--restore", {"5"}},
        {{"-N", "--q"}, "-N", "--query", {}},
        {{"-T", "--get-task-list", "--json"}, "-T", "--get-task-list", {"--json"}},
    };
    for (const SelectedCase& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_NO_THROW(Select(c.words));
        // Guards the use of m_row as an index into the table below.
        ASSERT_GE(m_row, 0);
        EXPECT_EQ(m_table[m_row].group, c.group);
        EXPECT_EQ(m_table[m_row].command, c.command);
        EXPECT_EQ(m_selected.command, c.command);
        EXPECT_EQ(m_selected.group, c.group);
        EXPECT_EQ(m_selected.help, m_table[m_row].help);
        EXPECT_EQ(m_arguments, c.arguments);
    }
}

struct UnknownCase {
    std::vector<const char*> words;
    const char* word;
};

TEST_F(SelectionTest, UnknownCommandsCarryTheCompletedWord) {
    // The message shows the word after its dashes were filled in, so "-X" is reported as "--X".
    // Case matters, for groups and commands alike. A known command under the wrong group is
    // unknown, and so is a word longer than the command: "--start-tasks" is no beginning of
    // --start-task. Control characters are shown as escapes.
    const UnknownCase cases[] = {
        {{"help"}, "--help"},
        {{"-help"}, "--help"},
        {{"-X"}, "--X"},
        {{"-t", "--start-task"}, "--t"},
        {{"-W", "--start-task"}, "--start-task"},
        {{"-E", "foo"}, "--foo"},
        {{"--start-tasks"}, "--start-tasks"},
        {{"--Start-task"}, "--Start-task"},
        {{"--x\033[31mRED\a"}, "--x\\x1b[31mRED\\a"},
    };
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(c.word);
        try {
            Select(c.words);
            // Reached only when nothing was thrown; the row number tells which command was taken
            // by mistake.
            ADD_FAILURE() << "selected row " << m_row;
        } catch (const CommandNotSupportedException& e) {
            EXPECT_STREQ(e.what(), c.word);
        }
        EXPECT_EQ(m_row, -1);
    }
}

struct HelpCase {
    std::vector<const char*> words;
    const char* group;  // the group whose help is listed; empty: every row
};

TEST_F(SelectionTest, HelpListsTheHelpTextsOfOneGroupOrOfAll) {
    // No words at all count as a request for help. After a leading --help only a group narrows the
    // list, so a command or an unknown word there still gives every row. A group before --help
    // decides by itself: "-N --help -T" lists -N.
    const HelpCase cases[] = {
        {{}, ""},
        {{"--help"}, ""},
        {{"--help", "foo"}, ""},
        {{"--help", "--start-task"}, ""},
        {{"--help", "-T"}, "-T"},
        {{"--help", "-T", "--start-task"}, "-T"},
        {{"-T", "--help"}, "-T"},
        {{"-T", "--help", "--start-task"}, "-T"},
        {{"-N", "--help", "-T"}, "-N"},
    };
    for (const HelpCase& c : cases) {
        // The whole word list is shown, since the first case is empty and has no first word to
        // name it by.
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.words.begin(), c.words.end())));
        try {
            Select(c.words);
            ADD_FAILURE() << "selected row " << m_row;
        } catch (const CommandHelpException& e) {
            EXPECT_EQ(e.what(), HelpOf(c.group));
        }
    }
}

struct AmbiguousCase {
    std::vector<const char*> words;
    const char* listing;
};

TEST_F(SelectionTest, AmbiguityListsEveryCandidate) {
    // The command --query stands in five groups, so its rows name the group without brackets; the
    // other listings put the group in brackets. Each line is the group, the command, a space and
    // the usage, so a row with an empty usage ends in a space, as "-F --query " does.
    const AmbiguousCase cases[] = {
        {{"--query"},
         "\n-B --query [<filter>] [-n <limit>]\n-E --query [<filter>]\n-F --query \n-N --query "
         "[auto|ux|user]\n"
         "-W --query [<filter>]\n"},
        {{"--st", "t1"},
         "\n[-T] --start-task <task id or name> [--progress] [-W]\n[-T] --stop-task <task id or name> "
         "[-W]\n"},
        {{"-A"}, "\n[-A] --get-app-list \n[-A] --get-categories \n"},
        {{"-F", "--add"},
         "\n[-F] --add-rule [--name <string>] [--action <action>] [--protocol <proto>] [--direction <dir>] "
         "[--remote <remote>] [--local <local>] [--at <index>]\n[-F] --add-zone --zone <zone> [--address "
         "<address>] \n"},
    };
    for (const AmbiguousCase& c : cases) {
        SCOPED_TRACE(c.words.front());
        try {
            Select(c.words);
            ADD_FAILURE() << "selected row " << m_row;
        } catch (const AmbiguousSyntaxException& e) {
            EXPECT_EQ(e.what(), std::string(c.listing));
        }
    }
}

TEST_F(SelectionTest, AGroupAloneListsItsRowsInTableOrder) {
    try {
        Select({"-T"});
        ADD_FAILURE() << "selected row " << m_row;
    } catch (const AmbiguousSyntaxException& e) {
        std::string expected = "\n";
        // Built from the table, so a new task command needs no change here as long as the first
        // row stays the same.
        for (const CommandEntry& row : m_table) {
            if (row.group == "-T") {
                expected += "[-T] " + row.command + " " + row.usage + "\n";
            }
        }
        EXPECT_EQ(e.what(), expected);
        // Pins the first row by its text; without it, a table that had lost all its -T rows would
        // still agree with an empty listing.
        EXPECT_EQ(expected.rfind("\n[-T] --create-task <task name>", 0), 0u);
    }
}

TEST(GroupOptionTest, OnlyTheTableGroupsAreGroupOptions) {
    const CommandTable table = qel::control::BuildCommandTable();
    for (const char* word : {"-A", "-T", "-W", "-U"}) {
        EXPECT_TRUE(qel::control::IsGroupOption(table, word)) << word;
    }
    // Only an exact match counts: another case, a missing dash or one letter more is refused, and
    // so is the empty word.
    for (const char* word : {"-t", "-X", "-", "", "-TT", "--", "T"}) {
        EXPECT_FALSE(qel::control::IsGroupOption(table, word)) << word;
    }
}

}  // namespace
