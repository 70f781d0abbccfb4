/*
 * Feeds bad command lines for the task commands to the parser and checks the exception type and
 * exact text of each refusal. One table holds the words, the expected kind of failure and the
 * message; a single loop gives each row a fresh locator, parses it and compares whatever was
 * thrown with the row. Several rows hold more than one mistake, so they also fix which check
 * speaks first. The module object count is compared around each parse, so a refusal that leaves an
 * object alive fails too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "ozu/object/module_lock.h"
#include "tests/control/parser/parse_command.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;

// Each value stands for one catch handler in the loop below. An exception of another type meets no
// handler there and leaves the test body, so the rows after it do not run.
enum class Failure { Syntax, MissingParameter, TaskId };

using vorn_test::ParseCommand;

// The text is compared with the whole of what(), not searched for in it. For a missing parameter
// that can be as little as the option's name, as in the row expecting "--type".
struct FailureCase {
    std::vector<const char*> words;
    Failure failure;
    const char* text;
};

constexpr char kWrongCount[] = "Incorrect number of arguments";
constexpr char kMissingTask[] = "Missing task ID or task name";

TEST(TaskParsersTest, BadCommandLinesAreRefusedInTheirOrder) {
    // Changing the order of the parser's checks breaks rows here. "--start-task 5 -W --progress
    // -W" is refused for its count, not for the two options that exclude each other, and
    // "--create-task 1t --bogus x" for the name, not for the unknown option. "--f" is reported as
    // '--file', so a shortened option is resolved before its value is looked for. Control
    // characters come back escaped: ESC as \x1b and carriage return as \r.
    const FailureCase cases[] = {
        // start
        {{"--start-task"}, Failure::Syntax, kWrongCount},
        {{"--start-task", "-W"}, Failure::MissingParameter, kMissingTask},
        {{"--start-task", "5", "-W", "--progress", "-W"}, Failure::Syntax, kWrongCount},
        {{"--start-task", "-W", "--progress", "t1"},
         Failure::Syntax,
         "-W and --progress options cannot be used simultaneously"},
        {{"--start-task", "t1", "t2"}, Failure::Syntax, "Unknown argument: 't2'"},
        {{"--start-task", "t1", "-W", "-W"}, Failure::Syntax, "Unknown argument: '-W'"},
        {{"--start-task", "12ab"},
         Failure::TaskId,
         "Task name must not start with a number. Task ID may contain numbers only."},
        // stop
        {{"--stop-task"}, Failure::Syntax, kWrongCount},
        {{"--stop-task", "-W"}, Failure::MissingParameter, kMissingTask},
        {{"--stop-task", "t", "-W", "x"}, Failure::Syntax, kWrongCount},
        {{"--stop-task", "t", "u"}, Failure::Syntax, "Unknown argument: 'u'"},
        {{"--stop-task", "t", "u\033[2J\r"}, Failure::Syntax, "Unknown argument: 'u\\x1b[2J\\r'"},
        {{"--stop-task", "0"}, Failure::TaskId, "Task ID must not start with a zero character"},
        {{"--stop-task", "12345678901234567890"}, Failure::TaskId, "Task ID is too long"},
        // suspend, resume, delete
        {{"--suspend-task"}, Failure::Syntax, kWrongCount},
        {{"--resume-task", "a", "b"}, Failure::Syntax, kWrongCount},
        {{"--delete-task", "a", "b"}, Failure::Syntax, kWrongCount},
        {{"--delete-task", "01"}, Failure::TaskId, "Task ID must not start with a zero character"},
        // list, state
        {{"--get-task-list", "--jsons"}, Failure::Syntax, "Unknown argument: '--jsons'"},
        {{"--get-task-list", "--json", "--json"}, Failure::Syntax, kWrongCount},
        {{"--get-task-list", "json"}, Failure::Syntax, "Unknown argument: 'json'"},
        {{"--get-task-state"}, Failure::Syntax, kWrongCount},
        {{"--get-task-state", "a", "b", "c"}, Failure::Syntax, kWrongCount},
        {{"--get-task-state", "--json", "7x"},
         Failure::TaskId,
         "Task name must not start with a number. Task ID may contain numbers only."},
        // create
        {{"--create-task", "t", "--type"}, Failure::Syntax, kWrongCount},
        {{"--create-task", "t", "--file", "f.ini"}, Failure::MissingParameter, "--type"},
        {{"--create-task", "t", "--type", "--json"},
         Failure::Syntax,
         "Missing required value for argument '--type'"},
        {{"--create-task", "t", "--f", "--type", "ODS"},
         Failure::Syntax,
         "Missing required value for argument '--file'"},
        {{"--create-task", "t", "--type", "ODS", "--type", "X"},
         Failure::Syntax,
         "Unknown argument: '--type'"},
        {{"--create-task", "1t", "--bogus", "x"},
         Failure::Syntax,
         "Task name can contain numbers, letters, and '_' symbols, and cannot start with a number"},
        {{"--create-task", "t", "-type", "ODS"}, Failure::Syntax, "Unknown argument: '-type'"},
        {{"--create-task", "t", "", "ODS"}, Failure::Syntax, "Unknown argument: ''"},
        {{"--create-task", "t", "--type", "ODS", "--jsonx"}, Failure::Syntax, "Unknown argument: '--jsonx'"},
    };
    for (const FailureCase& c : cases) {
        vorn_test::ComponentLocator locator;
        std::string words;
        for (const char* word : c.words) {
            words += std::string(word) + " ";
        }
        SCOPED_TRACE(words);
        // Taken after the locator is built, so objects the locator itself holds are in both counts
        // and cancel out.
        const uint32_t objects = ozu::GetModuleObjectCount();
        try {
            ParseCommand(&locator, c.words);
            // A non-fatal failure: the object count is still compared and the remaining rows still
            // run.
            ADD_FAILURE() << "parsed";
        } catch (const MissingRequiredParameter& e) {
            // Handlers are tried from the top, so a handler for a derived exception type has to
            // stand above one for its base.
            EXPECT_EQ(c.failure, Failure::MissingParameter);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const InvalidSyntaxException& e) {
            EXPECT_EQ(c.failure, Failure::Syntax);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const InvalidTaskIdentifierException& e) {
            EXPECT_EQ(c.failure, Failure::TaskId);
            EXPECT_STREQ(e.what(), c.text);
        }
        // Compared after the handlers, when the exception object has been destroyed and can no
        // longer keep anything alive.
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
    }
}

}  // namespace
