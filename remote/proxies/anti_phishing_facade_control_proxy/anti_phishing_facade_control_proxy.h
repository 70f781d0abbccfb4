#pragma once

// qel::remote::AntiPhishingFacadeControlProxy: the anti-phishing component's silent-detection switch, for
// administrators only. Threads and lifetime as for every proxy
// (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kAntiPhishingFacadeControlProxyMethods[] = {
    {"GetSilentDetect(bool&) const", Access::Admin},
    {"SetSilentDetect(bool)", Access::Admin},
};

QEL_REMOTE_PROXY(AntiPhishingFacadeControlProxy, qel::IQelAntiPhishingFacadeControl,
                 kAntiPhishingFacadeControlProxyMethods, QEL_ANTI_PHISHING_METHODS);

}  // namespace qel::remote
