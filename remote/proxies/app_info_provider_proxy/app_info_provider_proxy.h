#pragma once

// qel::remote::AppInfoProviderProxy: the application information, for anyone with a role. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kAppInfoProviderProxyMethods[] = {
    {"GetAppInfo(qel::AppInfo&) const", Access::AuditorOrUser},
};

QEL_REMOTE_PROXY(AppInfoProviderProxy, qel::IAppInfoProvider, kAppInfoProviderProxyMethods,
                 QEL_APP_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
