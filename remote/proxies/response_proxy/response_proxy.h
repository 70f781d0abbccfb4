#pragma once

// qel::remote::ResponseManagerProxy: passes an administrator's raw response message for a client id on
// to the platform's response manager, unread. Never lets an exception out. Threads and lifetime as for
// every proxy (proxy_frame.h).

#include "qel_common/response/response_manager.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/response_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kResponseManagerProxyMethods[] = {
    NoThrow("RawResponse(response::ClientId, const string8_t&)", Access::Admin),
};

QEL_REMOTE_PROXY(ResponseManagerProxy, qel::IResponseManager, kResponseManagerProxyMethods,
                 QEL_RESPONSE_MANAGER_METHODS);

}  // namespace qel::remote
