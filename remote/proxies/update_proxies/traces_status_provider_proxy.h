#pragma once

// qel::remote::TracesStatusProviderProxy: whether the service traces, for administrators only. Threads
// and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/product_info_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kTracesStatusProviderProxyMethods[] = {
    {"IsTracingEnabled(bool&) const", Access::Admin},
};

QEL_REMOTE_PROXY(TracesStatusProviderProxy, qel::ITracesStatusProvider, kTracesStatusProviderProxyMethods,
                 QEL_TRACES_STATUS_PROVIDER_METHODS);

}  // namespace qel::remote
