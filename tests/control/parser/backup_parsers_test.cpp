/*
 * Feeds backup command lines to the command parser and checks what comes out: accepted lines
 * against a one-line text that Describe makes of the action, refused lines against an exception
 * type and its message. FilterParsers supplies the filter text parser through the locator, so the
 * expected texts also cover the conditions made from a filter. Relative paths depend on the
 * working directory of the process, so a ScratchDirectory has to live around the parsing whose
 * result is checked against it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "remote_actions/backup/backup_query.h"
#include "remote_actions/backup/mass_remove.h"
#include "remote_actions/backup/restore.h"
#include "tests/control/parser/filter_parsers.h"
#include "tests/control/parser/parse_command.h"

namespace {

using namespace qel::remote_actions;
using vorn_test::DescribeConditions;
using vorn_test::ParseCommand;

// Tries the three backup action types in turn and writes the fields of the one that fits. The
// tables compare the whole text, so a changed blank or label here must be changed in the expected
// texts too. A null or foreign action ends as "another action", since dynamic_cast on a null
// pointer gives null, and shows up as a text mismatch.
std::string Describe(IAction* action) {
    std::ostringstream out;
    if (auto* query = dynamic_cast<BackupQuery*>(action)) {
        // The blank after the json flag is written even when there are no conditions, so the
        // expected text of a bare query ends in one: "query last=0 json=0 ".
        out << "query last=" << query->Filter().lastCount << " json=" << query->JsonOutput() << " "
            << DescribeConditions(query->Filter());
    } else if (auto* restore = dynamic_cast<Restore*>(action)) {
        // The path is held as UTF-16 and is turned into UTF-8 for the stream. The quotes keep a
        // missing path visible, as in "restore 0 to ''".
        out << "restore " << restore->ObjectId() << " to '"
            << ozu::text::Utf16ToUtf8<std::string>(restore->RestorePath()) << "'";
    } else if (auto* remove = dynamic_cast<MassRemove*>(action)) {
        out << "mass-remove " << DescribeConditions(remove->Filter());
    } else {
        out << "another action";
    }
    return out.str();
}

// A scratch folder that is the working directory while it lives.
class ScratchDirectory {
public:
    ScratchDirectory() {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/backup_parsers.XXXXXX";
        path = ::mkdtemp(name);
        // Read before the change below, because the destructor needs the old directory to go back
        // to.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    ~ScratchDirectory() {
        // Going back comes first: removing the folder while it is still the working directory
        // would leave the process in a directory that no longer exists, and later current_path
        // calls would fail.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(path);
    }

    std::filesystem::path path;

private:
    std::filesystem::path m_previous;
};

// 18446744073709551615 is 2^64 - 1, the largest 64-bit id. Paths are made absolute and normalised:
// in "/tmp//a/./b/../x.bin" the doubled slash and the "." vanish and "b/.." cancels out, which
// leaves "/tmp/a/x.bin". The first condition of a filter carries AND though nothing precedes it,
// and a named level becomes its number, so High is expected as 1.
TEST(BackupParsersTest, ArgumentsReachTheActions) {
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.path / "folder");
    // A link to a folder is accepted as a restore path and keeps its own name, so the expected
    // text ends in "/link" and not in "/folder".
    std::filesystem::create_directory_symlink(scratch.path / "folder", scratch.path / "link");
    const std::string at = scratch.path.string();
    vorn_test::FilterParsers filters;
    // The expected texts built with + are temporaries that live until this whole call ends, so
    // their c_str() pointers hold just as long.
    vorn_test::ExpectAccepted(
        {
            {{"-B", "--restore", "0"}, "restore 0 to ''"},
            {{"-B", "--restore", "+17"}, "restore 17 to ''"},
            {{"-B", "--restore", "18446744073709551615", "--file", "/tmp//a/./b/../x.bin"},
             "restore 18446744073709551615 to '/tmp/a/x.bin'"},
            // Relative to the working directory; a path that does not exist, or a link to a folder.
            {{"-B", "--restore", "5", "--file", "out/../x.bin"}, ("restore 5 to '" + at + "/x.bin'").c_str()},
            {{"-B", "--restore", "5", "--file", "link"}, ("restore 5 to '" + at + "/link'").c_str()},
            {{"-B", "--query"}, "query last=0 json=0 "},
            {{"-B", "--query", "FileSize > 0", "-n", "10", "--json"},
             "query last=10 json=1 [0 AND FileSize > 0]"},
            {{"-B", "--query", "--json", "-n", " 7 ", "DetectName like %EICAR%"},
             "query last=7 json=1 [0 AND DetectName like %EICAR%]"},
            {{"-B", "--query", "-n", "0", "--json", "--json"}, "query last=0 json=1 "},
            // Whatever follows "-n" it is the count option.
            {{"-B", "--query", "-n5", "3"}, "query last=3 json=0 "},
            {{"-B", "--query", "", "-n", "2"}, "query last=2 json=0 "},
            {{"-B", "--query", "  DangerLevel == High or FileSize < 10  "},
             "query last=0 json=0 [0 AND DangerLevel == 1][0 OR FileSize < 10]"},
            {{"-B", "--mass-remove"}, "mass-remove "},
            {{"--mass-remove", "--query"}, "mass-remove "},
            {{"--mass-remove", "--query", "ObjectId == 4"}, "mass-remove [0 AND ObjectId == 4]"},
        },
        Describe, &filters);
}

// Several lines hold two faults, and the message shows which check comes first. For --restore the
// id is judged before the word after it: "18446744073709551616" is 2^64, one too large, and is
// reported rather than "x". For --query a bad count is reported before a later "-x". For
// --mass-remove, "x" "y" "z" is refused for its first word and not for the number of words.
TEST(BackupParsersTest, BadCommandLinesAreRefusedInTheirOrder) {
    constexpr char kWrongCount[] = "Incorrect number of arguments";
    vorn_test::FilterParsers filters;
    // "\xff" is a single byte that cannot stand in UTF-8, and it is expected among the syntax
    // refusals, while the paths further down are expected as InvalidPathException. An escape byte
    // in a filter text appears in the message as the four characters \x1b.
    vorn_test::ExpectInvalidSyntax(
        {
            {{"-B", "--restore"}, kWrongCount},
            {{"-B", "--restore", "1", "--file", "a", "b"}, kWrongCount},
            {{"-B", "--restore", "-5"},
             "Invalid value '-5' for '--restore' option. Value must be positive and less than "
             "'18446744073709551615'"},
            {{"-B", "--restore", "18446744073709551616", "x"},
             "Invalid value '18446744073709551616' for '--restore' option. Value must be positive and less "
             "than '18446744073709551615'"},
            {{"-B", "--restore", "1a"},
             "Invalid value '1a' for '--restore' option. Value must be positive and less than "
             "'18446744073709551615'"},
            {{"-B", "--restore", "1", "--fil", "x"}, "Unknown argument: '--fil'"},
            {{"-B", "--restore", "1", "x"}, "Unknown argument: 'x'"},
            {{"-B", "--restore", "1", "--file", "\xff"}, "Invalid path to file: '\xff'"},
            {{"-B", "--query", "-n", "1", "-n", "2"}, "only one '-n' argument is allowed"},
            {{"-B", "--query", "-n"}, "Missing required value for argument '-n'"},
            {{"-B", "--query", "-n", "--json"}, "Missing required value for argument '-n'"},
            {{"-B", "--query", "-n", "-1"},
             "Invalid value '-1' for '-n' option. Value must be positive and less than '4294967295'"},
            {{"-B", "--query", "-n", "4294967296", "-x"},
             "Invalid value '4294967296' for '-n' option. Value must be positive and less than '4294967295'"},
            {{"-B", "--query", "FileSize > 0", "ObjectId == 1"}, "Unknown argument: 'ObjectId == 1'"},
            {{"-B", "--query", "-x"}, "Unknown argument: '-x'"},
            {{"-B", "--query", "--js"}, "Unknown argument: '--js'"},
            // Filter texts last, trimmed, escaped.
            {{"-B", "--query", "Bogus == 1", "-n", "x"},
             "Invalid value 'x' for '-n' option. Value must be positive and less than '4294967295'"},
            {{"-B", "--query", " Bogus == 1 "},
             "Invalid logical expression format: 'Bogus == 1' error in 'Bogus'"},
            {{"-B", "--query", "Bogus\x1b[2J == 1"},
             "Invalid logical expression format: 'Bogus\\x1b[2J == 1' error in 'Bogus\\x1b[2J'"},
            {{"-B", "--mass-remove", "--q"}, "Unknown argument: '--q'"},
            {{"-B", "--mass-remove", "x", "y", "z"}, "Unknown argument: 'x'"},
            {{"-B", "--mass-remove", "--query", "a", "b"}, kWrongCount},
            {{"-B", "--mass-remove", "--query", "FileSize > -1"},
             "Invalid logical expression format: 'FileSize > -1' error in '-1'"},
        },
        &filters);
    // Provides an existing folder that is also the working directory, so "." and the full path
    // name the same place. Both are refused, each with the word as typed in the message.
    ScratchDirectory scratch;
    vorn_test::ExpectRefused<InvalidPathException>({
        {{"-B", "--restore", "1", "--file"}, "Invalid path to file: ''"},
        {{"-B", "--restore", "1", "--file", ""}, "Invalid path to file: ''"},
        {{"-B", "--restore", "1", "--file", "."}, "Invalid path to file: '.'"},
        {{"-B", "--restore", "1", "--file", scratch.path.c_str()},
         ("Invalid path to file: '" + scratch.path.string() + "'").c_str()},
    });
}

// The filter text parser is asked for only for a filter text, and a control tool without one cannot
// take a filter.
TEST(BackupParsersTest, TheFilterParserIsAskedForOnlyForATextThere) {
    vorn_test::FilterParsers filters;
    for (const std::vector<const char*>& words :
         {std::vector<const char*>{"-B", "--query", "   ", "-n", "1"}, {"--mass-remove", "--query", ""}}) {
        vorn_test::ComponentLocator locator(&filters);
        ParseCommand(&locator, words);
        // The counter belongs to filters, which both passes share, so 0 after the second pass
        // covers the first as well. A filter text of blanks counts as none.
        EXPECT_EQ(filters.Fetches<qel::IBackupQueryParser>(), 0);
    }
    // Built without filters, so it offers no filter text parser; a query that has only a count
    // must still parse.
    vorn_test::ComponentLocator without;
    EXPECT_NE(ParseCommand(&without, {"-B", "--query", "-n", "1"}), nullptr);
    // Caught by hand because the result code inside the exception is checked too, not only its
    // type.
    try {
        ParseCommand(&without, {"-B", "--mass-remove", "--query", "FileSize > 0"});
        // Reached only if no exception came; without it a parse that succeeds would go unnoticed.
        ADD_FAILURE() << "parsed";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eNoInterface);
    }
}

}  // namespace
