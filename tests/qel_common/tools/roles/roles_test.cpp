/*
 * Checks which tasks and records a caller may use, depending on the role bits, the creator's uid,
 * the task state and the type. Small builders make credentials, tasks and records, and tables pair
 * them with the expected answers. A missing credential counts as admin, while a credential without
 * roles gets nothing but open records. The task table puts the same input to three rules, so a row
 * shows where they differ.
 */
#include "qel_common/tools/roles/roles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qel::tools {
namespace {

// The uid that Cred uses by default; a task or record with this creator is the caller's own, one
// with kOther is not.
constexpr std::uint32_t kCaller = 1000;
constexpr std::uint32_t kOther = 2000;

ozu::optional_t<UserCred> NoCred() {
    return {};
}

// Takes the roles as a plain number, so a test can combine them or pass a bit such as 8 that names
// no known role.
ozu::optional_t<UserCred> Cred(std::uint32_t roles, std::uint32_t uid = kCaller) {
    UserCred cred;
    cred.uid = uid;
    cred.userName = u"alice";
    cred.pid = 4242;
    cred.role = static_cast<Role::Type>(roles);
    return cred;
}

core::TaskInfo Task(const char16_t* type, types::TaskState::Type state,
                    ozu::optional_t<std::uint32_t> creator) {
    core::TaskInfo task;
    task.taskName = u"some task";
    task.taskType = type;
    task.taskState = state;
    // Without a creator the user field stays unset, which is different from a creator with some
    // other uid.
    if (creator)
        task.user = UserInfo{*creator, u"creator"};
    return task;
}

TEST(RolesTest, EffectiveRoleIsAdminWithoutCredential) {
    EXPECT_EQ(GetEffectiveRole(NoCred()), Role::Admin);
    // Zero roles stay zero. Only a missing credential is raised to admin, so the two must not be
    // mixed up.
    EXPECT_EQ(GetEffectiveRole(Cred(0)), 0u);
    EXPECT_EQ(GetEffectiveRole(Cred(Role::User | Role::Auditor)), Role::User | Role::Auditor);
}

TEST(RolesTest, TaskRulesFollowRoleCreatorStateAndUpdateTask) {
    using State = types::TaskState;
    // Copied into plain integers so that auditor | user can go straight to Cred.
    const std::uint32_t admin = Role::Admin, user = Role::User, auditor = Role::Auditor;
    const struct {
        const char* what;
        ozu::optional_t<UserCred> cred;
        core::TaskInfo task;
        // True for admin and auditor on any task. A plain user needs an own task that is started
        // or stopping, or an update task: an own stopped "ODS" is refused, an own stopped "Update"
        // is allowed.
        bool readerActiveCreatorOrUpdate;
        // Here the state does not matter and the auditor role gives nothing. A user passes with an
        // own task or with the type "Update", which must match exactly: "update" and "Update "
        // with a blank are refused.
        bool adminCreatorOrUpdate;
        // The strictest rule: the update type does not help, so a user is refused another's update
        // task. Being the creator is not enough either; without the user role an own task is
        // refused.
        bool adminOrCreator;
    } cases[] = {
        {"no credential", NoCred(), Task(u"ODS", State::Stopped, kOther), true, true, true},
        {"no role, own task", Cred(0), Task(u"ODS", State::Started, kCaller), false, false, false},
        {"no role, update task", Cred(0), Task(u"Update", State::Started, kOther), false, false, false},
        {"unknown role bit", Cred(8), Task(u"ODS", State::Started, kCaller), false, false, false},
        {"admin, other's task", Cred(admin), Task(u"ODS", State::Stopped, kOther), true, true, true},
        {"admin, no creator", Cred(admin), Task(u"ODS", State::Started, std::nullopt), true, true, true},
        {"user, own started", Cred(user), Task(u"ODS", State::Started, kCaller), true, true, true},
        {"user, own stopping", Cred(user), Task(u"ODS", State::Stopping, kCaller), true, true, true},
        {"user, own stopped", Cred(user), Task(u"ODS", State::Stopped, kCaller), false, true, true},
        {"user, own unknown", Cred(user), Task(u"ODS", State::Unknown, kCaller), false, true, true},
        {"user, own stopped update", Cred(user), Task(u"Update", State::Stopped, kCaller), true, true, true},
        {"user, other's started", Cred(user), Task(u"ODS", State::Started, kOther), false, false, false},
        {"user, no creator", Cred(user), Task(u"ODS", State::Started, std::nullopt), false, false, false},
        {"user, other's update", Cred(user), Task(u"Update", State::Stopped, kOther), true, true, false},
        {"user, lower-case update", Cred(user), Task(u"update", State::Started, kOther), false, false, false},
        {"user, update with blank", Cred(user), Task(u"Update ", State::Started, kOther), false, false,
         false},
        {"auditor, other's task", Cred(auditor), Task(u"ODS", State::Stopped, kOther), true, false, false},
        {"auditor, own task", Cred(auditor), Task(u"ODS", State::Started, kCaller), true, false, false},
        {"auditor, update task", Cred(auditor), Task(u"Update", State::Started, kOther), true, false, false},
        {"auditor+user, own", Cred(auditor | user), Task(u"ODS", State::Stopped, kCaller), true, true, true},
        {"auditor+user, other's", Cred(auditor | user), Task(u"ODS", State::Started, kOther), true, false,
         false},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure of any of the three checks below.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsReaderActiveCreatorOrUpdateTask(c.task, c.cred), c.readerActiveCreatorOrUpdate);
        EXPECT_EQ(IsAdminCreatorOrUpdateTask(c.task, c.cred), c.adminCreatorOrUpdate);
        EXPECT_EQ(IsAdminOrCreator(c.task, c.cred), c.adminOrCreator);
    }
}

// An empty creator makes a record that belongs to nobody, so a plain user cannot read it as an own
// one.
RecordAccessInfo Record(std::uint64_t kind, const char16_t* type, ozu::optional_t<std::uint32_t> creator) {
    RecordAccessInfo record;
    record.kind = kind;
    record.type = type;
    record.creatorUid = creator;
    return record;
}

TEST(RolesTest, OpenRecordsAreReadableWithoutAnyRole) {
    const struct {
        const char* what;
        ozu::optional_t<UserCred> cred;
        RecordAccessInfo record;
        // Kinds 1 and 2 and the exact type "Update" are open to a caller without any role. Kind 3
        // is not, so the kind is compared as a whole value and not bit by bit. Other records need
        // admin or auditor, or the user role together with being the creator; an own record
        // without that role stays closed.
        bool readable;
    } cases[] = {
        {"no credential", NoCred(), Record(0, u"ODS", kOther), true},
        {"no role, plain record", Cred(0), Record(0, u"ODS", kOther), false},
        {"no role, own record", Cred(0), Record(0, u"ODS", kCaller), false},
        {"no role, kind 1", Cred(0), Record(1, u"ODS", kOther), true},
        {"no role, kind 2", Cred(0), Record(2, u"ODS", kOther), true},
        {"no role, kind 3", Cred(0), Record(3, u"ODS", kOther), false},
        {"no role, update", Cred(0), Record(0, u"Update", kOther), true},
        {"no role, lower-case update", Cred(0), Record(0, u"update", kOther), false},
        {"admin", Cred(Role::Admin), Record(0, u"ODS", kOther), true},
        {"auditor", Cred(Role::Auditor), Record(0, u"ODS", std::nullopt), true},
        {"user, own record", Cred(Role::User), Record(0, u"ODS", kCaller), true},
        {"user, other's record", Cred(Role::User), Record(0, u"ODS", kOther), false},
        {"user, no creator", Cred(Role::User), Record(0, u"ODS", std::nullopt), false},
        {"user, kind 2", Cred(Role::User), Record(2, u"ODS", kOther), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsReaderCreatorOrOpenRecord(c.record, c.cred), c.readable) << c.what;
    }
}

}  // namespace
}  // namespace qel::tools
