#pragma once

// qel::remote::ProductstateProviderProxy: the product's state, for administrators only. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/product_info_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kProductstateProviderProxyMethods[] = {
    {"GetProductstate(qel::ProductstateInfo&) const", Access::Admin},
};

QEL_REMOTE_PROXY(ProductstateProviderProxy, qel::IProductstateProvider, kProductstateProviderProxyMethods,
                 QEL_PRODUCTSTATE_PROVIDER_METHODS);

}  // namespace qel::remote
