#pragma once

// qel::IQelUserManager: the product's user-role store, which users hold which of the three roles.
// Implementations accept calls from any thread and report failures through result codes only.

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// One user with its roles: name, home directory, user id, group id, role bits.
using UserRoleInfo = tools::UserEntry;
using QelUserList = ozu::types::vector_t<UserRoleInfo>;

class IQelUserManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xD68DAD29);

    virtual result_t GetUserList(QelUserList& users) = 0;
    // 0; 0x8000004C for a user the store does not know; 0x80000066 for a revocation it prohibits (the
    // administrator role of the caller's own user). cred is the caller's, who asks for the change.
    virtual result_t GrantRole(const ozu::types::string8_t& user, Role::Type role,
                               const ozu::optional_t<UserCred>& cred) = 0;
    virtual result_t RevokeRole(const ozu::types::string8_t& user, Role::Type role,
                                const ozu::optional_t<UserCred>& cred) = 0;

protected:
    ~IQelUserManager() = default;
};

}  // namespace qel
