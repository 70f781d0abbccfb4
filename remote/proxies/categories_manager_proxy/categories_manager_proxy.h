#pragma once

// qel::remote::CategoriesManagerProxy: the custom application categories, read and written by
// administrators only. Threads and lifetime as for every proxy
// (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kCategoriesManagerProxyMethods[] = {
    {"PutCategories(uint64_t, const CustomCategoriesList&)", Access::Admin},
    {"GetCategories(uint64_t&, app_ctrl::CustomCategoriesList&)", Access::Admin},
};

QEL_REMOTE_PROXY(CategoriesManagerProxy, qel::ICategoriesManager, kCategoriesManagerProxyMethods,
                 QEL_CATEGORIES_MANAGER_METHODS);

}  // namespace qel::remote
