// The user role commands against a fake user manager: the aligned list, the role as it reaches the
// manager, and the manager's answers turned into exceptions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "remote_actions/users/get_user_list.h"
#include "remote_actions/users/grant_role.h"
#include "remote_actions/users/revoke_role.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel::remote_actions;
using qel::Role;

// Runs the list, grant and revoke commands through Create and Exec with a fake manager offered on
// a FakeRemote. The fake returns one preset result from all its methods and logs grants and
// revokes as short strings. A test sets users or result on it, runs a command, and checks the
// text, code or exception that comes back, or the log. Together the tests fix the order inside the
// role commands: find the manager, check the role name, call the manager, translate its answer.
class FakeUserManager : public vorn_test::StackObject<qel::IQelUserManager> {
public:
    result_t GetUserList(qel::QelUserList& list) override {
        // Filled in even when result is a failure, so the command has to go by the code and not by
        // the list.
        list = users;
        return result;
    }
    result_t GrantRole(const ozu::types::string8_t& user, Role::Type role,
                       const ozu::optional_t<qel::UserCred>& cred) override {
        return Record("grant", user, role, cred);
    }
    result_t RevokeRole(const ozu::types::string8_t& user, Role::Type role,
                        const ozu::optional_t<qel::UserCred>& cred) override {
        return Record("revoke", user, role, cred);
    }

    qel::QelUserList users;
    // Shared by all three methods, so it stays in force for later calls in a test until it is set
    // again.
    result_t result = ozu::sOk;
    std::vector<std::string> calls;  // "grant alice 2", ...

private:
    result_t Record(const char* what, const ozu::types::string8_t& user, Role::Type role,
                    const ozu::optional_t<qel::UserCred>& cred) {
        // The commands have to leave the optional credentials out.
        EXPECT_FALSE(cred.has_value());
        // The role is logged as its number, which shows the value the name was turned into. The
        // entry is made before result is returned, so refused calls are logged too.
        calls.push_back(std::string(what) + " " + std::string(user.view()) + " " + std::to_string(role));
        return result;
    }
};

// Takes the roles as a plain number because they are bits that can be combined: 6 is 2 for user
// plus 4 for audit. The cast also admits bits that have no role name.
qel::UserRoleInfo User(uint32_t uid, const char* name, uint32_t roles) {
    qel::UserRoleInfo user;
    user.uid = uid;
    user.name = name;
    user.roles = static_cast<Role::Type>(roles);
    return user;
}

class UserCommandsTest : public ::testing::Test {
protected:
    UserCommandsTest() { remote.Offer<qel::IQelUserManager>(&manager); }

    // The helpers take the role first, but Create takes the user first. Both are strings, so a
    // swap would still compile.
    qel::CommandResult Grant(const std::string& role, const std::string& user) {
        return GrantRole::Create(&local, user, role)->Exec(&remote);
    }
    qel::CommandResult Revoke(const std::string& role, const std::string& user) {
        return RevokeRole::Create(&local, user, role)->Exec(&remote);
    }

    vorn_test::ComponentLocator local;
    qel::testing::FakeRemote remote;
    FakeUserManager manager;
};

TEST_F(UserCommandsTest, TheListLinesUpIdsNamesAndRoles) {
    // Ids are right-aligned to the longest id and names left-aligned to the longest name, with two
    // blanks between columns. Beside 1000, id 0 gets three leading blanks; beside "alice", "root"
    // gets one blank of padding plus the two. A user without roles keeps the blanks after the
    // name, and in 8 | 4 the unknown bit 8 is dropped, leaving audit.
    struct Case {
        const char* name;
        qel::QelUserList users;
        const char* text;
    } cases[] = {
        {"the example",
         {User(0, "root", 1), User(1000, "alice", 6)},
         "   0  root   admin\n1000  alice  user, audit\n"},
        {"wide ids",
         {User(5, "a", 2), User(100000, "bb", 7)},
         "     5  a   user\n100000  bb  admin, user, audit\n"},
        {"no known role", {User(7, "nobody", 0), User(8, "odd", 8 | 4)}, "7  nobody  \n8  odd     audit\n"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.users = c.users;
        const qel::CommandResult result = GetUserList::Create(&local)->Exec(&remote);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.code, ozu::sOk);
    }
}

TEST_F(UserCommandsTest, AListThatCannotBeReadFailsWithItsCode) {
    manager.result = ozu::eAccessDenied;
    try {
        GetUserList::Create(&local)->Exec(&remote);
        FAIL() << "no exception";
    } catch (const ozu::CheckResultFailedException& e) {
        // The code of the manager has to survive inside the exception, next to the text that says
        // what failed.
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
        EXPECT_NE(ozu::text::Utf16ToUtf8<std::string>(e.GetDescription()).find("Cannot get user list"),
                  std::string::npos);
    }
}

TEST_F(UserCommandsTest, RoleNamesMatchWithoutCaseAndAsWholeWords) {
    EXPECT_EQ(Grant("Admin", "alice").text, "");
    EXPECT_EQ(Grant("USER", "alice").code, ozu::sOk);
    EXPECT_EQ(Revoke("audit", "alice").code, ozu::sOk);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"grant alice 1", "grant alice 2", "revoke alice 4"}));
    // A beginning ("adm"), an empty name, a word that is no role and a longer word ("admins") are
    // all refused.
    for (const char* role : {"adm", "", "alice", "admins"}) {
        SCOPED_TRACE(role);
        try {
            Grant(role, "root");
            FAIL() << "no exception";
        } catch (const InvalidSyntaxException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid role: '" + std::string(role) + "'");
        }
    }
    // Still the three calls from the valid names, so a bad role is refused before the manager is
    // asked.
    EXPECT_EQ(manager.calls.size(), 3u);
}

TEST_F(UserCommandsTest, WithoutAUserManagerTheInterfaceFailureComesBeforeTheRole) {
    qel::testing::FakeRemote bare;
    // The role is invalid too, so the exception type tells which check ran first. It also shows
    // that Create accepts a bad role without complaint.
    EXPECT_THROW(GrantRole::Create(&local, "alice", "adm")->Exec(&bare), ozu::CheckResultFailedException);
}

TEST_F(UserCommandsTest, TheManagersAnswersBecomeTheirExceptions) {
    manager.result = ozu::eNotFound;
    EXPECT_THROW(Grant("user", "ghost"), UserNotFoundException);
    EXPECT_THROW(Revoke("user", "ghost"), UserNotFoundException);
    // The same code is treated differently by the two commands: revoking has an exception of its
    // own, while granting falls back to the general one that carries the code.
    manager.result = ozu::eProhibited;
    EXPECT_THROW(Revoke("admin", "root"), RevokeProhibitedException);
    try {
        Grant("admin", "root");
        FAIL() << "no exception";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eProhibited);
    }
    // A success code other than sOk is not passed on: the command still reports sOk.
    manager.result = ozu::sFalse;
    EXPECT_EQ(Grant("user", "alice").code, ozu::sOk);
}

}  // namespace
