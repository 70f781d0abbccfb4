#pragma once

// qel::remote::ProductInfoProviderProxy: the product's information, for administrators only. Threads
// and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/product_info_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kProductInfoProviderProxyMethods[] = {
    {"GetProductInfo(qel::ProductInfo&) const", Access::Admin},
};

QEL_REMOTE_PROXY(ProductInfoProviderProxy, qel::IProductInfoProvider, kProductInfoProviderProxyMethods,
                 QEL_PRODUCT_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
