#pragma once

// qel::remote::ThreatsInfoProviderProxy: the current threats, for administrators only. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/threat_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kThreatsInfoProviderProxyMethods[] = {
    {"GetCurrentThreatsInfo(qel::ThreatsInfo&)", Access::Admin},
};

QEL_REMOTE_PROXY(ThreatsInfoProviderProxy, qel::IQelThreatsInfoProvider, kThreatsInfoProviderProxyMethods,
                 QEL_THREATS_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
