#pragma once
// The platform's user-role store (qel::IQelUserManager) over the system's own databases: a user holds
// the roles that membership of the product groups gives (qel::tools::ProductGroups), and granting or
// revoking a role adds the user to its group or takes it out with the system's group tool, run from
// its fixed path. A user name reaches the tool only when the user database knows it, and only as one
// argument of its own. Each change is published as RoleGranted or RoleRevoked in the name of the
// caller. Any thread may call it; two changes of one group race as the group tool's runs do.

#include <functional>

#include "ozu/object/object.h"
#include "qel_common/protection/user_manager.h"

namespace platform {

// Runs the group tool with the arguments (ending in null): 0 when it succeeded.
using GroupToolRunner = std::function<result_t(const char* const* argv)>;

struct UserManagerOptions {
    const char* groupTool = "/usr/bin/gpasswd";
    GroupToolRunner run;  // the process runner when empty
};

class UserManager : public ozu::object::Ifaces<qel::IQelUserManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    UserManager(ozu::IServiceLocator* locator, UserManagerOptions options);

    // Root and the ordinary users, then the other users that a product group names, with their roles.
    result_t GetUserList(qel::QelUserList& users) override;
    // 0; 1 when the user already held the role (or did not); 0x8000004C for a name the user database does
    // not know; 0x80000046 for a role that is not exactly one of the three; 0x80000066 for the
    // administrator role of the caller's own user; 0x8000004B when the group tool fails.
    result_t GrantRole(const ozu::types::string8_t& user, qel::Role::Type role,
                       const ozu::optional_t<qel::UserCred>& cred) override;
    result_t RevokeRole(const ozu::types::string8_t& user, qel::Role::Type role,
                        const ozu::optional_t<qel::UserCred>& cred) override;

private:
    result_t Change(const ozu::types::string8_t& user, qel::Role::Type role,
                    const ozu::optional_t<qel::UserCred>& cred, bool grant);

    ozu::IServiceLocator* m_locator;  // not counted: the locator outlives its components
    const UserManagerOptions m_options;
};

result_t CreateUserManager(ozu::IServiceLocator* locator, UserManagerOptions options,
                           qel::IQelUserManager** out);

}  // namespace platform
