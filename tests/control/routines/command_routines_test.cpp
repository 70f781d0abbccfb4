/*
 * Checks the small validators behind the commands: task names, task IDs and roles. Accepted input
 * must pass without an exception, and refused input must throw the expected type with the exact
 * text. Names and IDs share one helper that takes the validator and the exception type; roles have
 * their own test because they return a value. A last test fixes the contents and order of the role
 * table.
 */
#include "control/routines/command_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/command_interfaces/command_exceptions.h"

namespace {

using namespace qel::remote_actions;

constexpr char kBadName[] =
    "Task name can contain numbers, letters, and '_' symbols, and cannot start with a number";
constexpr char kWrongId[] = "Task name must not start with a number. Task ID may contain numbers only.";
constexpr char kTooLong[] = "Task ID is too long";
constexpr char kLeadingZero[] = "Task ID must not start with a zero character";

struct TextCase {
    const char* input;
    const char* refusal;  // null when accepted
};

// The check accepts the input, or refuses it with exactly the case's text.
template <class Refusal, class Check>
void ExpectCheck(Check check, const TextCase& c) {
    // Refusal is named by the caller and Check is deduced. An exception of another type is not
    // caught below and fails the test by leaving it.
    if (c.refusal == nullptr) {
        EXPECT_NO_THROW(check(c.input));
        return;
    }
    try {
        check(c.input);
        ADD_FAILURE() << "accepted " << c.input;
    } catch (const Refusal& e) {
        EXPECT_STREQ(e.what(), c.refusal);
    }
}

class TaskNameTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TaskNameTest, AcceptsOnlyLettersDigitsAndUnderscoreNotLeadingDigit) {
    ExpectCheck<InvalidSyntaxException>([](const char* name) { CheckIdentifier(name); }, GetParam());
}

// The last name ends in the two UTF-8 bytes of "é", which do not count as letters.
INSTANTIATE_TEST_SUITE_P(Names, TaskNameTest,
                         ::testing::Values(TextCase{"backup_2", nullptr}, TextCase{"_tmp", nullptr},
                                           TextCase{"", kBadName}, TextCase{"2backup", kBadName},
                                           TextCase{"my-task", kBadName}, TextCase{"caf\xc3\xa9", kBadName}));

class TaskIdTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TaskIdTest, ChecksIdentifiersAndLetsNamesPass) {
    ExpectCheck<InvalidTaskIdentifierException>(CheckTaskId, GetParam());
}

// Length is checked first: 19 digits pass and 20 do not, and a text of 20 or more characters
// starting with a digit is too long even if it also has a letter or a leading zero. Stray
// characters come next, so "0x1" is a wrong ID rather than one with a leading zero. "MyScan" does
// not start with a digit and passes as a name.
INSTANTIATE_TEST_SUITE_P(Identifiers, TaskIdTest,
                         ::testing::Values(TextCase{"15", nullptr}, TextCase{"1234567890123456789", nullptr},
                                           TextCase{"MyScan", nullptr}, TextCase{"0", kLeadingZero},
                                           TextCase{"007", kLeadingZero}, TextCase{"12a", kWrongId},
                                           TextCase{"0x1", kWrongId},
                                           TextCase{"12345678901234567890", kTooLong},
                                           TextCase{"12345678901234567890a", kTooLong},
                                           TextCase{"01234567890123456789", kTooLong}));

struct RoleCase {
    const char* input;
    uint32_t role;  // 0 when refused
};

class RoleTest : public ::testing::TestWithParam<RoleCase> {};

// Zero can mean "refused" in the table because the accepted roles are 1, 2 and 4.
TEST_P(RoleTest, MatchesRoleNamesWithoutCase) {
    if (GetParam().role != 0) {
        EXPECT_EQ(ParseRole(GetParam().input), GetParam().role);
        return;
    }
    try {
        ParseRole(GetParam().input);
        ADD_FAILURE() << "accepted " << GetParam().input;
    } catch (const InvalidSyntaxException& e) {
        // The message quotes the role as it was typed.
        EXPECT_EQ(std::string(e.what()), std::string("Invalid role: '") + GetParam().input + "'");
    }
}

// The whole word has to match: "adm" is too short, and "auditor" is refused because the accepted
// name is "audit".
INSTANTIATE_TEST_SUITE_P(Roles, RoleTest,
                         ::testing::Values(RoleCase{"Admin", 1}, RoleCase{"USER", 2}, RoleCase{"audit", 4},
                                           RoleCase{"auditor", 0}, RoleCase{"adm", 0}, RoleCase{"", 0}));

// The names are stored in lower case. Code that indexes the table relies on this order, as the
// test itself does.
TEST(RoleTableTest, ListsTheRolesInMatchingOrder) {
    const RoleTable& table = GetRoleTable();
    EXPECT_EQ(table[0].role, qel::Role::Admin);
    EXPECT_STREQ(table[0].name, "admin");
    EXPECT_EQ(table[1].role, qel::Role::User);
    EXPECT_STREQ(table[1].name, "user");
    EXPECT_EQ(table[2].role, qel::Role::Auditor);
    EXPECT_STREQ(table[2].name, "audit");
}

}  // namespace
