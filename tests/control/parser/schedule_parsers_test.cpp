/*
 * Checks how the schedule and scan command lines become actions, and which error a bad line gives.
 * Good lines go through ExpectActions, which parses them with the real command table and compares
 * the text that Describe makes of the action. Bad lines are listed with both the exception type
 * and its text, because a line may have several faults and the table fixes which one is reported.
 * Scan paths are made absolute while parsing, so their expected values are built from the working
 * directory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/object/module_lock.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/key_value/key_value.h"
#include "remote_actions/scans/scan_container.h"
#include "remote_actions/scans/scan_file.h"
#include "remote_actions/schedules/get_schedule.h"
#include "remote_actions/schedules/set_schedule.h"
#include "tests/control/parser/parse_command.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;
using vorn_test::ParseCommand;

// The values a schedule action holds, one line.
std::string Describe(IAction* action) {
    // The casts tell the four commands apart, and the name in front makes a wrong class fail the
    // comparison even if its values agree.
    std::ostringstream out;
    if (const auto* get = dynamic_cast<GetSchedule*>(action)) {
        out << "get task=" << ozu::text::Utf16ToMultibyte(get->Task()) << " file=" << get->File().c_str()
            << " json=" << get->Json();
    } else if (const auto* set = dynamic_cast<SetSchedule*>(action)) {
        out << "set task=" << ozu::text::Utf16ToMultibyte(set->Task()) << " file=" << set->File().c_str()
            << " json=" << set->JsonFile() << " replace=" << set->Changes().replace << " items=";
        // Name and value print as they were split and trimmed, so the word "b = 2" appears as
        // "[b=2]".
        for (const auto& change : set->Changes().changes) {
            out << "[" << change.name.c_str() << "=" << change.value.c_str() << "]";
        }
    } else if (const auto* file = dynamic_cast<ScanFile*>(action)) {
        out << "scan-file action=" << file->Action() << " paths=";
        // Brackets keep the paths apart and in order, so a path given twice must appear twice.
        for (const std::string& path : file->PathList()) {
            out << "[" << path << "]";
        }
    } else if (const auto* container = dynamic_cast<ScanContainer*>(action)) {
        out << "scan-container";
        for (const std::string& name : container->ContainerList()) {
            out << " [" << name << "]";
        }
    } else {
        // Reached by an action of some other class; the text then matches no row.
        out << "another action";
    }
    return out.str();
}

// The values are a std::string because the scan rows join the working directory to their text at
// run time; a plain pointer into such a temporary would not last.
struct AcceptedCase {
    std::vector<const char*> words;
    std::string values;
};

// Each line makes an action holding the values.
void ExpectActions(const std::vector<AcceptedCase>& cases) {
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(vorn_test::JoinWords(c.words));
        // A new locator for each line keeps the lines independent. It is declared before the
        // action, so the action is destroyed first, while its allocator still exists.
        vorn_test::ComponentLocator locator;
        const ozu::objptr_t<IAction> action = ParseCommand(&locator, c.words);
        EXPECT_EQ(Describe(action.get()), c.values);
    }
}

// The working directory in a form to which "/name" can be added. The root gives an empty string:
// "" + "/a" is "/a", where "/" + "/a" would be "//a" and match no normalised path.
std::string WorkingDirectory() {
    char buffer[4096];
    EXPECT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    const std::string directory = buffer;
    return directory == "/" ? std::string() : directory;
}

TEST(ScheduleParsersTest, WordsReachTheCommandAsTyped) {
    // What an abbreviation means depends on what came before. In "t", "", "out.ini", "", "--" the
    // first empty word opens "--file" and takes "out.ini"; the file is then set, so the second
    // empty word and "--" both mean "--json". Repeating "--json" changes nothing. With
    // "--set-schedule", a word with one dash and an equals sign, such as "-x=1", is a setting and
    // not an option.
    ExpectActions({
        {{"-T", "--get-schedule", "12", "--file", "s.ini", "--json"}, "get task=12 file=s.ini json=1"},
        {{"--get-schedule", "t", "--j"}, "get task=t file= json=1"},
        // A lone "-" and the empty word abbreviate "--file" until a file is given, "--json" after it.
        {{"--get-schedule", "t", "-", "out.ini"}, "get task=t file=out.ini json=0"},
        {{"--get-schedule", "t", "", "out.ini", "", "--"}, "get task=t file=out.ini json=1"},
        {{"--get-schedule", "t", "--json", "--json"}, "get task=t file= json=1"},
        {{"--set-schedule", "t", "--json"}, "set task=t file= json=1 replace=0 items="},
        {{"--set-schedule", "t", "a=1", "b = 2"}, "set task=t file= json=0 replace=0 items=[a=1][b=2]"},
        {{"--set-schedule", "t", "--f", "s.json", "--json", "--json"},
         "set task=t file=s.json json=1 replace=0 items="},
        {{"--set-schedule", "t", "--", "s.ini", "--"}, "set task=t file=s.ini json=1 replace=0 items="},
        {{"--set-schedule", "MyScan", "-x=1", "RuleType=Daily"},
         "set task=MyScan file= json=0 replace=0 items=[-x=1][RuleType=Daily]"},
    });
}

// The rows also show where the commands differ. An empty word is a malformed setting for
// "--set-schedule" and an invalid path for "--scan-file", though "--get-schedule" takes it as an
// option. A second "--file" is an unknown argument, since the option is closed once a file is set.
// A word that starts with "--" is not taken as the value of "--file" or "--action", so the value
// counts as missing.
TEST(ScheduleAndScanParsersTest, BadCommandLinesAreRefusedInTheirOrder) {
    // The kind of exception a row expects. It is needed beside the text, because a key and value
    // error carries just the offending word, which says nothing of its type.
    enum class Failure { Syntax, TaskId, KeyValue, Path, Missing };
    const struct {
        std::vector<const char*> words;
        Failure failure;
        const char* text;
    } cases[] = {
        {{"--get-schedule"}, Failure::Syntax, "Incorrect number of arguments"},
        {{"--get-schedule", "0"}, Failure::TaskId, "Task ID must not start with a zero character"},
        {{"--get-schedule", "t", "--f"}, Failure::Syntax, "Missing required value for argument '--file'"},
        {{"--get-schedule", "t", "--file", "--json"},
         Failure::Syntax,
         "Missing required value for argument '--file'"},
        {{"--get-schedule", "t", "--file", "a", "--file", "b"},
         Failure::Syntax,
         "Unknown argument: '--file'"},
        {{"--get-schedule", "t", "json"}, Failure::Syntax, "Unknown argument: 'json'"},
        {{"--get-schedule", "t", "--jsonx"}, Failure::Syntax, "Unknown argument: '--jsonx'"},
        {{"--set-schedule", "t"}, Failure::Syntax, "Incorrect number of arguments"},
        {{"--set-schedule", "7x", "a=1"},
         Failure::TaskId,
         "Task name must not start with a number. Task ID may contain numbers only."},
        {{"--set-schedule", "t", "a"}, Failure::KeyValue, "a"},
        {{"--set-schedule", "t", "=1"}, Failure::KeyValue, "=1"},
        {{"--set-schedule", "t", ""}, Failure::KeyValue, ""},
        {{"--set-schedule", "t", "a=1", "--file", "s.ini"},
         Failure::Syntax,
         "The '--file' and 'individual' options cannot be used simultaneously"},
        {{"--set-schedule", "t", "--file", "s.ini", "a=1"},
         Failure::Syntax,
         "The '--file' and 'individual' options cannot be used simultaneously"},
        // The conflict is looked for after the walk: a bad word anywhere comes first.
        {{"--set-schedule", "t", "x=1", "--file", "s.ini", "--bogus"},
         Failure::Syntax,
         "Unknown argument: '--bogus'"},
        {{"--set-schedule", "t", "--file", "s.ini", "x=1", "y"}, Failure::KeyValue, "y"},
        {{"--set-schedule", "t", "--file", "a", "--file", "b"},
         Failure::Syntax,
         "Unknown argument: '--file'"},
        {{"--set-schedule", "t", "--file"}, Failure::Syntax, "Missing required value for argument '--file'"},
        {{"--scan-file"}, Failure::Syntax, "Incorrect number of arguments"},
        {{"--scan-file", "--action", "Skip"}, Failure::Missing, "<path>"},
        {{"--scan-file", ""}, Failure::Path, "Invalid path to file: ''"},
        {{"--scan-file", "a", "--action", "Skip", "--action", "Remove"},
         Failure::Syntax,
         "Unknown argument: '--action'"},
        {{"--scan-file", "a", "--action"}, Failure::Syntax, "Missing required value for argument '--action'"},
        {{"--scan-file", "a", "--action", "--x"},
         Failure::Syntax,
         "Missing required value for argument '--action'"},
        {{"--scan-file", "a", "--bogus"}, Failure::Syntax, "Unknown argument: '--bogus'"},
        {{"--scan-container"}, Failure::Syntax, "Incorrect number of arguments"},
        {{"--scan-container", "a", "b"}, Failure::Syntax, "Incorrect number of arguments"},
        {{"--scan-container", "--all"}, Failure::Syntax, "Unknown argument: '--all'"},
    };
    // A type that none of the handlers takes would leave the loop and fail the test there, with
    // the later rows not tried. A new exception type in the table therefore needs its own handler
    // and its own Failure value.
    for (const auto& c : cases) {
        SCOPED_TRACE(vorn_test::JoinWords(c.words));
        vorn_test::ComponentLocator locator;
        // Taken before parsing, so the comparison after the handlers shows whether a parser, or an
        // action begun before the error was found, is still alive.
        const uint32_t objects = ozu::GetModuleObjectCount();
        try {
            ParseCommand(&locator, c.words);
            // Reached only when the line was accepted, which is a failure for any row here.
            ADD_FAILURE() << "parsed";
        } catch (const InvalidSyntaxException& e) {
            // The handler that runs tells the type, and this compares it with the row. A right
            // text thrown as the wrong type still fails.
            EXPECT_EQ(c.failure, Failure::Syntax);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const InvalidTaskIdentifierException& e) {
            EXPECT_EQ(c.failure, Failure::TaskId);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const qel::tools::InvalidKeyValueException& e) {
            EXPECT_EQ(c.failure, Failure::KeyValue);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const InvalidPathException& e) {
            EXPECT_EQ(c.failure, Failure::Path);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const MissingRequiredParameter& e) {
            EXPECT_EQ(c.failure, Failure::Missing);
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
    }
}

TEST(ScanParsersTest, PathsBecomeAbsoluteAndTheRestReachesTheCommandAsTyped) {
    // Read once, before the rows are built, because the relative paths are expected below it.
    const std::string cwd = WorkingDirectory();
    // "./x/../y//z/" loses ".", the pair "x/.." and the empty parts, which leaves "/y/z" under the
    // working directory. One dash does not make an option, so "-W" is a file name. "--"
    // abbreviates "--action" and takes the next word even if it names no known action; parsing
    // passes "Bogus" on. The container name, unlike the paths, is kept as typed, even when empty.
    ExpectActions({
        {{"-T", "--scan-file", "./x/../y//z/"}, "scan-file action= paths=[" + cwd + "/y/z]"},
        {{"--scan-file", "/../etc", "/"}, "scan-file action= paths=[/etc][/]"},
        {{"--scan-file", "a", "a"}, "scan-file action= paths=[" + cwd + "/a][" + cwd + "/a]"},
        {{"--scan-file", "-W"}, "scan-file action= paths=[" + cwd + "/-W]"},
        {{"--scan-file", "/a", "--act", "Skip"}, "scan-file action=Skip paths=[/a]"},
        {{"--scan-file", "--", "Bogus", "/a"}, "scan-file action=Bogus paths=[/a]"},
        {{"--scan-container", "web:latest"}, "scan-container [web:latest]"},
        {{"--scan-container", ""}, "scan-container []"},
    });
}

}  // namespace
