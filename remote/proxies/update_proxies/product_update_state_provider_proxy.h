#pragma once

// qel::remote::ProductUpdateStateProviderProxy: the product's update state, for administrators only.
// Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/product_info_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kProductUpdateStateProviderProxyMethods[] = {
    {"GetProductUpdateState(qel::ProductUpdateState&) const", Access::Admin},
};

QEL_REMOTE_PROXY(ProductUpdateStateProviderProxy, qel::IProductUpdateStateProvider,
                 kProductUpdateStateProviderProxyMethods, QEL_PRODUCT_UPDATE_STATE_PROVIDER_METHODS);

}  // namespace qel::remote
