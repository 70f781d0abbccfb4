#pragma once

// The user role provider on the control channel.

#include "qel_common/transport/remote_declaration.h"
#include "remote/userrole_provider/user_role_provider_interface.h"

#define QEL_USER_ROLE_PROVIDER_METHODS(M) M(GetCurrentUserRole, (qel::Role::Type & role), (role), const)
OZU_REMOTE_INTERFACE(qel::IUserRoleProvider, QEL_USER_ROLE_PROVIDER_METHODS);
