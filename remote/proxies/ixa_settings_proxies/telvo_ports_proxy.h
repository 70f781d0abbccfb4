#pragma once

// qel::remote::TelvoPortsProxy: the administration network agent's port list for an administrator's
// connection. Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/ixa/ixa_settings.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/ixa_settings_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kTelvoPortsProxyMethods[] = {
    {"SetTelvoPorts(const ozu::types::vector_t<qel::TelvoPort>&)", Access::Admin},
};

QEL_REMOTE_PROXY(TelvoPortsProxy, qel::ITelvoPorts, kTelvoPortsProxyMethods, QEL_TELVO_PORTS_METHODS);

}  // namespace qel::remote
