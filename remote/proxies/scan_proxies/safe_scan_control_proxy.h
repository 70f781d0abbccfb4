#pragma once

// qel::remote::SafeScanControlProxy: the safe-scan mode, read and set by administrators only. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/scan_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kSafeScanControlProxyMethods[] = {
    {"GetSafeScanMode(bool&) const", Access::Admin},
    {"SetSafeScanMode(bool)", Access::Admin},
};

QEL_REMOTE_PROXY(SafeScanControlProxy, qel::IQelSafeScanControl, kSafeScanControlProxyMethods,
                 QEL_SAFE_SCAN_CONTROL_METHODS);

}  // namespace qel::remote
