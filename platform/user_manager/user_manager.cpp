/*
 * Reads roles from the members of the product groups and changes them by running the system's
 * group tool. GetUserList starts with the local users and adds group members that are not among
 * them. GrantRole and RevokeRole both end in Change, which checks the user, the role and the
 * caller before it starts the tool, and publishes an event once the tool has succeeded. No roles
 * are stored here, so each call sees the databases as they are at that moment.
 */
#include "platform/user_manager/user_manager.h"

#include <pwd.h>

#include <optional>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/tools/process_runner/process_runner.h"
#include "qel_common/tools/users_groups/users_groups.h"

namespace platform {
namespace {

using qel::types::AdditionalName;

// The user database's entry of a name, or nothing. A name that begins with "-" is never looked up: no
// tool may take it for an option.
std::optional<qel::UserRoleInfo> FindUser(const std::string& name) {
    // A null inside the name would cut it short at c_str(): "root" followed by a null and more
    // text would be looked up as root.
    if (name.empty() || name.front() == '-' || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<char> buffer(qel::tools::kUserLookupBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    // A name without an entry returns 0 and leaves found null, while an error returns a nonzero
    // code; both count as an unknown user. The strings of the entry lie in buffer, so they are
    // copied into user before it goes.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    qel::UserRoleInfo user;
    user.name = found->pw_name;
    user.homeDirectory = found->pw_dir;
    user.uid = found->pw_uid;
    user.gid = found->pw_gid;
    return user;
}

}  // namespace

UserManager::UserManager(ozu::IServiceLocator* locator, UserManagerOptions options)
    : m_locator(locator), m_options(std::move(options)) {}

result_t UserManager::GetUserList(qel::QelUserList& users) {
    qel::QelUserList listed = qel::tools::GetLocalUsers(qel::tools::GetUidMin());
    // Users below the ordinary range that a product group names hold roles too.
    const qel::tools::ProductGroups groups;
    for (const qel::Role::Type role : {qel::Role::Admin, qel::Role::User, qel::Role::Auditor}) {
        for (const std::string& name : qel::tools::GetGroupMembers(qel::tools::RoleGroupName(role))) {
            bool known = false;
            for (const qel::UserRoleInfo& user : listed) {
                // The list searched includes the users added by this loop, so a member of two
                // product groups is listed once.
                known = known || user.name.view() == name;
            }
            if (auto user = FindUser(name); !known && user) {
                user->roles = groups.GetUserRoles(name, user->uid);
                listed.push_back(std::move(*user));
            }
        }
    }
    users = std::move(listed);
    return ozu::sOk;
}

result_t UserManager::GrantRole(const ozu::types::string8_t& user, qel::Role::Type role,
                                const ozu::optional_t<qel::UserCred>& cred) {
    return Change(user, role, cred, true);
}

result_t UserManager::RevokeRole(const ozu::types::string8_t& user, qel::Role::Type role,
                                 const ozu::optional_t<qel::UserCred>& cred) {
    return Change(user, role, cred, false);
}

result_t UserManager::Change(const ozu::types::string8_t& user, qel::Role::Type role,
                             const ozu::optional_t<qel::UserCred>& cred, bool grant) {
    const std::string name(user.data(), user.size());
    const std::optional<qel::UserRoleInfo> found = FindUser(name);
    if (!found) {
        return ozu::eNotFound;
    }
    const char* group = qel::tools::RoleGroupName(role);
    if (group == nullptr) {
        return ozu::eInvalidArgument;
    }
    // Keeps administrators from taking the role from themselves. Comparing uids also catches
    // another name of the same user; without cred there is no caller to compare.
    if (!grant && role == qel::Role::Admin && cred && cred->uid == found->uid) {
        return ozu::eProhibited;
    }
    // Equal means nothing to do: a member is to be added (true, true) or a non-member removed
    // (false, false). Neither the tool nor an event follows.
    if (qel::tools::GetGroupMembers(group).contains(name) == grant) {
        return ozu::sFalse;
    }
    const char* const argv[] = {m_options.groupTool, grant ? "-a" : "-d", name.c_str(), group, nullptr};
    const result_t ran =
        m_options.run ? m_options.run(argv) : qel::tools::SecureSpawn(m_options.groupTool, argv);
    if (OZU_FAILED(ran)) {
        return ozu::eFail;
    }
    qel::Event event(grant ? qel::types::EventName::RoleGranted : qel::types::EventName::RoleRevoked,
                     qel::types::DangerLevel::Informational, qel::types::Initiator::User);
    if (cred) {
        event.user = qel::UserInfo{cred->uid, cred->userName};
    }
    event.AddData(AdditionalName::TargetUserName, user);
    event.AddData(AdditionalName::Role, static_cast<std::uint32_t>(role));
    (void)qel::PublishEvent(m_locator, std::move(event));  // the change is made whether or not it is told
    return ozu::sOk;
}

result_t CreateUserManager(ozu::IServiceLocator* locator, UserManagerOptions options,
                           qel::IQelUserManager** out) {
    *out = new ozu::Object<UserManager, ozu::SimpleObjectFactory>(locator, std::move(options));
    return ozu::sOk;
}

}  // namespace platform
