#pragma once

// qel::IUserRoleProvider: a control connection asks it for the role bits the service gave its peer
// when the connection was established. Implementations accept calls from any thread.

#include "ozu/rtl/object.h"
#include "qel_common/types/user_cred.h"

namespace qel {

class IUserRoleProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xAA26645F);

    // sOk and the caller's role bits; a failure leaves role unchanged.
    virtual result_t GetCurrentUserRole(Role::Type& role) const = 0;

protected:
    ~IUserRoleProvider() = default;
};

}  // namespace qel
