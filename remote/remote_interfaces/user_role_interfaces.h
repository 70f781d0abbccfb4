#pragma once

// The user role provider on the control channel.

#include "remote/transport_interfaces/remote_declaration.h"
#include "remote/userrole_provider/user_role_provider_interface.h"

template <>
struct ozu::remoting::RemoteInterface<qel::IUserRoleProvider> {
    using Methods = MethodList<&qel::IUserRoleProvider::GetCurrentUserRole>;
};
