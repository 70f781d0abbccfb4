#pragma once

// qel::remote::InventoryInfoProviderProxy: the application inventory, read by administrators and auditors.
// Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kInventoryInfoProviderProxyMethods[] = {
    {"GetApplicationList(qel::ApplicationList&) const", Access::Auditor},
    {"GetApplicationInfo(const ApplicationId&, qel::ApplicationInfo&) const", Access::Auditor},
    {"GetApplicationIdList(uint64_t, uint64_t, ozu::types::vector_t<long unsigned int>&) const",
     Access::Auditor},
};

QEL_REMOTE_PROXY(InventoryInfoProviderProxy, qel::IInventoryInfoProvider, kInventoryInfoProviderProxyMethods,
                 QEL_INVENTORY_METHODS);

}  // namespace qel::remote
