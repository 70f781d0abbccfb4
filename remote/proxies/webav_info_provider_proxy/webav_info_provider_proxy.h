#pragma once

// qel::remote::WebAvInfoProviderProxy: the web anti-virus component's exclusion lists of encrypted
// connections, read and cleared by administrators only. Threads and lifetime as for every proxy
// (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kWebAvInfoProviderProxyMethods[] = {
    {"GetAutoSslExcludes(qel::ssl::Excludes&) const", Access::Admin},
    {"GetTrafmonSslExcludes(qel::ssl::Excludes&) const", Access::Admin},
    {"GetUserSslExcludes(qel::ssl::Excludes&) const", Access::Admin},
    {"ClearAutoSslExcludes()", Access::Admin},
};

QEL_REMOTE_PROXY(WebAvInfoProviderProxy, qel::IWebAvInfoProvider, kWebAvInfoProviderProxyMethods,
                 QEL_WEB_AV_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
