/*
 * Runs the role and user lookups against real accounts, which the suite creates with groupadd and
 * useradd inside a sandbox. The accounts are made once and shared by the tests, so a test that
 * changes memberships or /etc/group puts them back at its end. Roles come from ProductGroups,
 * which keeps the memberships it found when constructed; the listings of local and logged-in users
 * carry the same role bits. The expected values rest on the uids and groups handed out in
 * SetUpTestSuite.
 */
#include "qel_common/tools/users_groups/users_groups.h"
#include "tests/process_manager/interfaces/sandbox_only.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <utmp.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace qel::tools {
namespace {

constexpr uint32_t kAdmin = qel::Role::Admin, kUser = qel::Role::User, kAuditor = qel::Role::Auditor;

// The product groups and users with the memberships the role table needs.
class ProductGroupsTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, so it needs its own sandbox check: without it the
    // commands would change the accounts of the host.
    static void SetUpTestSuite() {
        if (!vorn_test::InsideSandbox())
            return;
        for (const char* group : {"vornadmin", "vornuser", "vornaudit", "novorn"})
            ASSERT_EQ(vorn_test::RunCommand(std::string("groupadd ") + group), 0) << group;
        const std::pair<const char*, const char*> users[] = {
            {"nogroups", ""},
            {"admin1", "vornadmin"},
            {"user1", "vornuser"},
            {"auditor1", "vornaudit"},
            {"adminaudit", "vornadmin,vornaudit"},
            {"allthree", "vornadmin,vornuser,vornaudit"},
            {"denied", "novorn"},
            {"deniedadmin", "novorn,vornadmin"},
        };
        // Uids follow the order of the list: nogroups gets 2000, admin1 2001, and so on to
        // deniedadmin at 2007. The tests repeat these numbers, so a new user belongs at the end.
        uint32_t uid = 2000;
        for (const auto& [user, groups] : users) {
            const std::string command = std::string("useradd -M -N -u ") + std::to_string(uid++) + " " +
                                        user + (*groups ? std::string(" -G ") + groups : std::string());
            ASSERT_EQ(vorn_test::RunCommand(command), 0) << command;
        }
        // Primary group only: not listed among the members.
        ASSERT_EQ(vorn_test::RunCommand("useradd -M -N -u 2100 -g vornadmin primaryadmin"), 0);
    }

    void SetUp() override { VORN_REQUIRE_SANDBOX(); }
};

struct RoleCase {
    const char* user;
    uint32_t uid;
    uint32_t expected;
};

// Bits of several groups add up, novorn overrides them to 0, and a user in no product group gets
// kUser. Admin1 is passed with the uid of admin1 and still gets kUser, so membership goes by the
// exact name. A primary group does not count, as primaryadmin shows.
TEST_F(ProductGroupsTest, RoleTable) {
    const ProductGroups groups;
    const RoleCase cases[] = {
        {"nogroups", 2000, kUser},
        {"admin1", 2001, kAdmin},
        {"user1", 2002, kUser},
        {"auditor1", 2003, kAuditor},
        {"adminaudit", 2004, kAdmin | kAuditor},
        {"allthree", 2005, kAdmin | kUser | kAuditor},
        {"denied", 2006, 0},
        {"deniedadmin", 2007, 0},
        {"primaryadmin", 2100, kUser},
        {"root", 0, kAdmin},
        {"Admin1", 2001, kUser},
    };
    for (const RoleCase& item : cases)
        EXPECT_EQ(groups.GetUserRoles(item.user, item.uid), item.expected) << item.user;
}

// Being listed in one of these groups replaces the admin role root has otherwise. Each row takes
// root out again, so that the rows do not add up.
TEST_F(ProductGroupsTest, RootListedInAGroupHoldsExactlyThatGroupsBits) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"vornuser", kUser}, {"vornaudit", kAuditor}, {"novorn", 0}};
    for (const auto& [group, expected] : cases) {
        ASSERT_EQ(vorn_test::RunCommand(std::string("gpasswd -a root ") + group), 0);
        EXPECT_EQ(ProductGroups().GetUserRoles("root", 0), expected) << group;
        ASSERT_EQ(vorn_test::RunCommand(std::string("gpasswd -d root ") + group), 0);
    }
}

TEST_F(ProductGroupsTest, SnapshotDoesNotSeeLaterChanges) {
    const ProductGroups before;
    ASSERT_EQ(vorn_test::RunCommand("gpasswd -a nogroups novorn"), 0);
    EXPECT_EQ(before.GetUserRoles("nogroups", 2000), kUser);
    EXPECT_EQ(ProductGroups().GetUserRoles("nogroups", 2000), 0u);
    // Restores the shared account, which other tests expect to be in no product group.
    ASSERT_EQ(vorn_test::RunCommand("gpasswd -d nogroups novorn"), 0);
}

TEST_F(ProductGroupsTest, ALongMemberListStillDenies) {
    // A novorn entry far larger than the first lookup buffer must not let its members in.
    std::string members;
    // The fillers take 31,890 bytes and the closing name 8, which makes 31,898. The user under
    // test comes last, where a list cut short would lose it.
    for (int i = 0; i < 3000; ++i)
        members += "filler" + std::to_string(i) + ",";
    members += "nogroups";
    ASSERT_GT(members.size(), kUserLookupBufferSize);

    std::ifstream in("/etc/group");
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::string changed;
    std::istringstream lines(original);
    // Keeps the novorn line up to and including its last colon and puts the new members after it;
    // the other lines pass through as they are.
    for (std::string line; std::getline(lines, line);)
        changed +=
            (line.starts_with("novorn:") ? line.substr(0, line.rfind(':') + 1) + members : line) + "\n";
    // The temporary stream closes at the end of this statement, so the new content is written out
    // before the lookups read the file.
    std::ofstream("/etc/group", std::ios::trunc) << changed;

    EXPECT_EQ(GetGroupMembers("novorn").size(), 3001u);
    EXPECT_EQ(ProductGroups().GetUserRoles("nogroups", 2000), 0u);

    // The checks just before this are EXPECTs, which do not leave the test, so the original file
    // comes back even when they fail.
    std::ofstream("/etc/group", std::ios::trunc) << original;
}

TEST_F(ProductGroupsTest, LocalUsersFromTheMinimumUpwardAndRoot) {
    // A minimum of 2003 leaves out nogroups, admin1 and user1 at 2000 to 2002, while root at 0 is
    // included regardless and comes first.
    const UserEntryVector users = GetLocalUsers(2003);
    std::vector<std::pair<std::string, uint32_t>> seen;
    for (const UserEntry& user : users)
        seen.emplace_back(user.name.c_str(), user.roles);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"root", kAdmin},
        {"auditor1", kAuditor},
        {"adminaudit", kAdmin | kAuditor},
        {"allthree", kAdmin | kUser | kAuditor},
        {"denied", 0},
        {"deniedadmin", 0},
        {"primaryadmin", kUser},
    };
    // Users the host image already has from 2003 upward come between them; only ours are compared.
    std::vector<std::pair<std::string, uint32_t>> ours;
    for (const auto& entry : seen)
        if (std::find_if(expected.begin(), expected.end(),
                         [&](const auto& e) { return e.first == entry.first; }) != expected.end())
            ours.push_back(entry);
    EXPECT_EQ(ours, expected);
    EXPECT_STREQ(users[0].homeDirectory.c_str(), "/root");
    for (const UserEntry& user : users)
        EXPECT_TRUE(user.uid == 0 || user.uid >= 2003) << user.name.c_str();
}

utmp Record(short type, const char* user) {
    utmp record = {};
    record.ut_type = type;
    // strncpy adds no terminator when the name takes up the whole field, as the name of 32
    // characters below does, so a reader has to stop at the size of the field.
    std::strncpy(record.ut_user, user, sizeof record.ut_user);
    return record;
}

TEST_F(ProductGroupsTest, LoggedInUsersOncePerNameInByteOrder) {
    const std::string longName(32, 'l');
    ASSERT_EQ(vorn_test::RunCommand("useradd -M -N -u 2200 " + longName), 0);
    const char* path = "/run/test-utmp";
    {
        // The three rows for user1 must collapse into one. The rows for auditor1 and denied have
        // other record types, and ghost has no account, so none of these appear.
        const utmp records[] = {
            Record(USER_PROCESS, "user1"),    Record(USER_PROCESS, "admin1"),
            Record(DEAD_PROCESS, "auditor1"), Record(USER_PROCESS, "user1"),
            Record(LOGIN_PROCESS, "denied"),  Record(USER_PROCESS, "ghost"),
            Record(USER_PROCESS, "user1"),    Record(USER_PROCESS, longName.c_str()),
        };
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(records), sizeof records);
    }
    UserEntryVector users;
    // This blank entry must be gone from the result, which shows that the list is replaced and not
    // extended.
    users.push_back(UserEntry{});
    ASSERT_EQ(GetLoggedInUsers(users, path), ozu::sOk);
    std::vector<std::pair<std::string, uint32_t>> seen;
    for (const UserEntry& user : users)
        seen.emplace_back(user.name.c_str(), user.roles);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"admin1", kAdmin}, {longName, kUser}, {"user1", kUser}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace qel::tools
