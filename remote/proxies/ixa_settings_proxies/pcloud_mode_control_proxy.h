#pragma once

// qel::remote::PCloudModeControlProxy: the private-cloud switch for an administrator's connection.
// Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/ixa/ixa_settings.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/ixa_settings_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kPCloudModeControlProxyMethods[] = {
    {"SetPCloudMode(bool)", Access::Admin},
};

QEL_REMOTE_PROXY(PCloudModeControlProxy, qel::IPCloudModeControl, kPCloudModeControlProxyMethods,
                 QEL_PCLOUD_MODE_CONTROL_METHODS);

}  // namespace qel::remote
