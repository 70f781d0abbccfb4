/*
 * Checks that granting and revoking roles turns into the right group tool call and event, without
 * changing the host. The fixture replaces the tool runner with one that notes the arguments and
 * returns a chosen result, while names are still looked up in the host's user database. Tests
 * therefore compare three things: the returned code, the recorded runs and the published events.
 */
#include "platform/user_manager/user_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_locator.h"
#include "tests/support/recording_publisher.h"

namespace platform {
namespace {

using qel::Role;

// The role is Admin whatever the uid, so callers differ only in who they are, which decides
// whether they act on their own user.
ozu::optional_t<qel::UserCred> Caller(std::uint32_t uid) {
    qel::UserCred cred;
    cred.uid = uid;
    cred.userName = u"caller";
    cred.role = Role::Admin;
    return cred;
}

class UserManagerTest : public ::testing::Test {
protected:
    UserManagerTest() {
        locator.Offer<qel::INonRemoteEventPublisher>(&publisher);
        UserManagerOptions options;
        // The argument array ends with a null pointer. Its strings are copied, so the record does
        // not depend on the array after the call.
        options.run = [this](const char* const* argv) {
            std::vector<std::string> run;
            for (; *argv != nullptr; ++argv) {
                run.emplace_back(*argv);
            }
            runs.push_back(run);
            // Read at the time of the call, so a test can make the tool fail midway by changing
            // answer.
            return answer;
        };
        EXPECT_EQ(CreateUserManager(&locator, options, m_manager.Ref()), ozu::sOk);
    }

    vorn_test::RecordingPublisher publisher;
    vorn_test::FakeLocator locator;
    std::vector<std::vector<std::string>> runs;
    result_t answer = ozu::sOk;
    ozu::objptr_t<qel::IQelUserManager> m_manager;
};

TEST_F(UserManagerTest, NamesTheUserDatabaseDoesNotHoldAndRolesThatAreNotOneRoleStartNoTool) {
    // The last two rows name root, which exists, so only the role can be at fault: no bit set in
    // one, two bits in the other.
    const struct {
        const char* name;
        const char* user;
        std::uint32_t role;
        result_t result;
    } cases[] = {
        {"unknown user", "nosuchuser4711", Role::User, ozu::eNotFound},
        {"a shell command", "u1;true", Role::User, ozu::eNotFound},
        {"an option", "-x", Role::User, ozu::eNotFound},
        {"an option naming a real user", "-root", Role::Admin, ozu::eNotFound},
        {"empty", "", Role::Auditor, ozu::eNotFound},
        {"no role", "root", 0, ozu::eInvalidArgument},
        {"two roles", "root", Role::User | Role::Auditor, ozu::eInvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto role = static_cast<Role::Type>(c.role);
        EXPECT_EQ(m_manager->GrantRole(c.user, role, Caller(0)), c.result);
        EXPECT_EQ(m_manager->RevokeRole(c.user, role, Caller(0)), c.result);
    }
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(publisher.Events().empty());
}

TEST_F(UserManagerTest, NobodyRevokesTheAdministratorRoleOfTheirOwnUser) {
    // Caller(0) has root's uid, so caller and target are the same user.
    EXPECT_EQ(m_manager->RevokeRole("root", Role::Admin, Caller(0)), ozu::eProhibited);
    EXPECT_TRUE(runs.empty());
}

// The host's group database has no product group, so every grant is a change and no revoke is.
TEST_F(UserManagerTest, AGrantRunsTheGroupToolWithTheNameAsOneArgumentAndIsPublished) {
    EXPECT_EQ(m_manager->GrantRole("nobody", Role::User, Caller(1000)), ozu::sOk);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"/usr/bin/gpasswd", "-a", "nobody", "vornuser"}));
    // The recorded grant changed no group, so nobody is still no member. Revoking then has nothing
    // to do: sFalse, no second run and no event.
    EXPECT_EQ(m_manager->RevokeRole("nobody", Role::Auditor, Caller(1000)), ozu::sFalse) << "not a member";
    EXPECT_EQ(runs.size(), 1u);

    const auto events = publisher.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, qel::types::EventName::RoleGranted);
    ASSERT_TRUE(events[0].user.has_value());
    // The event's user is the caller, uid 1000; the user who got the role travels as additional
    // data.
    EXPECT_EQ(events[0].user->uid, 1000u);
    ozu::types::string8_t target;
    ASSERT_EQ(events[0].GetAdditionalData(qel::types::AdditionalName::TargetUserName, target), ozu::sOk);
    EXPECT_EQ(target, ozu::types::string8_t("nobody"));

    // From here the tool fails. The grant passes its code on, and the event count stays at the one
    // from the first grant.
    answer = ozu::eFail;
    EXPECT_EQ(m_manager->GrantRole("nobody", Role::Admin, Caller(1000)), ozu::eFail);
    EXPECT_EQ(publisher.Events().size(), 1u) << "a failed change is not published";
}

TEST_F(UserManagerTest, TheListHoldsRootWithItsRoles) {
    qel::QelUserList users;
    ASSERT_EQ(m_manager->GetUserList(users), ozu::sOk);
    ASSERT_FALSE(users.empty());
    // Relies on root being the first user listed, with the administrator role and no other.
    EXPECT_EQ(users[0].name, ozu::types::string8_t("root"));
    EXPECT_EQ(users[0].uid, 0u);
    EXPECT_EQ(users[0].roles, Role::Admin);
}

}  // namespace
}  // namespace platform
