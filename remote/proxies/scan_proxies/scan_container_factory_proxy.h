#pragma once

// qel::remote::ScanContainerFactoryProxy: container scans, created by administrators only, for the
// connection's own user. The task comes back as the factory made it. Threads and lifetime as for every
// proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/scan_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kScanContainerFactoryProxyMethods[] = {
    {"CreateScanContainerTask(const string8_t&, qel::IQelTask**, const ozu::optional_t<qel::UserCred>&)",
     Access::Admin},
};

QEL_REMOTE_PROXY(ScanContainerFactoryProxy, qel::IQelScanContainerFactory, kScanContainerFactoryProxyMethods,
                 QEL_SCAN_CONTAINER_FACTORY_METHODS);

}  // namespace qel::remote
