#pragma once

// qel::remote::UserRoleProvider: answers a control connection's question for its own role bits, as the
// service found them when the connection was established. It lives only inside that connection's
// locator, which owns the access record it reads. Any transport thread may call it: the record is
// written before the connection can reach it and only read afterwards.

#include "ozu/object/object.h"
#include "remote/remote_auth/access_record.h"
#include "remote/userrole_provider/user_role_provider_interface.h"

namespace qel::remote {

class UserRoleProvider : public IUserRoleProvider,
                         public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                         public AccessAuthorizerProxy,
                         ozu::NonCopyable {
public:
    using InterfaceList = ozu::object::InterfaceList<IUserRoleProvider>;
    using Served = IUserRoleProvider;

    // REQUIRES: record outlives the provider.
    UserRoleProvider(ozu::IServiceLocator* locator, const AccessRecord* record);

    // eAccessDenied, role untouched, unless the connection has some role.
    result_t GetCurrentUserRole(Role::Type& role) const override;
};

}  // namespace qel::remote
