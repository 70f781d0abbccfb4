#pragma once
// Local users, logins, the user behind a uid or a process, and the product roles that membership in
// the product groups grants.
//
// Free functions; any thread may call them. ProductGroups is a snapshot that is only read after
// construction, so several threads may ask it at once. Only the process owner lookup traces.

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/types/user_cred.h"
#include "qel_common/types/user_info.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace qel::tools {

// The size of the buffers handed to the user and group database lookups.
inline constexpr std::size_t kUserLookupBufferSize = 16384;
using UserLookupBuffer = std::array<char, kUserLookupBufferSize>;

using UserNameSet = std::unordered_set<std::string>;

struct UserEntry {
    ozu::types::string8_t name;
    ozu::types::string8_t homeDirectory;
    uint32_t uid = 0;
    uint32_t gid = 0;
    qel::Role::Type roles = qel::Role::Type{};
};
using UserEntryVector = ozu::types::vector_t<UserEntry>;

// The lowest user id of ordinary users: UID_MIN of /etc/login.defs, else 1000.
uint64_t GetUidMin();
uint64_t GetUidMin(const char* loginDefinitionsPath);

// The name of `uid`, pointing into `buffer` (null when there is none); 0 or the lookup's error
// number. Copy the name before reusing the buffer and wipe the buffer when done with it.
int GetUserNameByUid(UserLookupBuffer& buffer, uint32_t uid, const char*& name);
// 0, 0x8000004C when there is no such user, 0x8000004B when the lookup failed; `name` is empty
// unless the result is 0.
result_t UserNameFromUid(uint32_t uid, std::string& name);
void WipeBuffer(UserLookupBuffer& buffer) noexcept;

// The members listed in the group's entry (primary groups do not count); empty when the group
// does not exist or cannot be read.
UserNameSet GetGroupMembers(const char* groupName);

// The user of a uid: 0, or 0x8000004B with `info` untouched.
result_t GetUserInfo(uint32_t uid, qel::UserInfo& info);
result_t GetCurrentUserInfo(qel::UserInfo& info);
ozu::optional_t<qel::UserInfo> FindCurrentUserInfo();
// The owner of a process through the platform's process manager; failures are traced.
result_t GetProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid, qel::UserInfo& info);
ozu::optional_t<qel::UserInfo> FindProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid);

// The product group whose members hold role: vornadmin, vornuser or vornaudit; null for any value that
// is not exactly one role.
const char* RoleGroupName(qel::Role::Type role) noexcept;

// Membership of the four product groups, read once at construction.
class ProductGroups {
public:
    ProductGroups();
    // The membership given, as read elsewhere.
    ProductGroups(UserNameSet admins, UserNameSet users, UserNameSet auditors, UserNameSet denied);

    // Role bits: 0 for members of novorn; else Admin, User and Auditor for vornadmin, vornuser
    // and vornaudit; a user in none of them is Admin when uid 0 and User otherwise.
    qel::Role::Type GetUserRoles(const std::string& name, uint32_t uid) const;

private:
    UserNameSet m_admins;
    UserNameSet m_users;
    UserNameSet m_auditors;
    UserNameSet m_denied;
};

// Root and every user from `minimumUid` upward, in the order of the user database.
UserEntryVector GetLocalUsers(uint64_t minimumUid);
// The users with a login record, each once, in ascending byte order of their names; `users` is
// replaced only on success (0 or the errno result of selecting the records file).
result_t GetLoggedInUsers(UserEntryVector& users);
result_t GetLoggedInUsers(UserEntryVector& users, const char* loginRecordsPath);

}  // namespace qel::tools
