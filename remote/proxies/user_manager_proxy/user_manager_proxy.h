#pragma once

// qel::remote::UserManagerProxy: the user-role store as a control connection may use it, for administrators
// only; a change names the connection's own user as the one who asks for it. Threads and lifetime as for
// every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kUserManagerProxyMethods[] = {
    {"GetUserList(qel::QelUserList&)", Access::Admin},
    {"GrantRole(const string8_t&, qel::Role::Type, const ozu::optional_t<qel::UserCred>&)", Access::Admin},
    {"RevokeRole(const string8_t&, qel::Role::Type, const ozu::optional_t<qel::UserCred>&)", Access::Admin},
};

QEL_REMOTE_PROXY(UserManagerProxy, qel::IQelUserManager, kUserManagerProxyMethods, QEL_USER_MANAGER_METHODS);

}  // namespace qel::remote
