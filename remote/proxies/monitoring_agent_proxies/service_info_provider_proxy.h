#pragma once

// qel::remote::ServiceInfoProviderProxy: the service's settings as the monitoring agent reads them, for
// an administrator's connection. Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/monitoring_agent/product_info.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/monitoring_agent_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kServiceInfoProviderProxyMethods[] = {
    {"GetServiceSettings(uint32_t, const FieldFilter&, ozu::types::string8_t&)", Access::Admin},
};

QEL_REMOTE_PROXY(ServiceInfoProviderProxy, mdr::agent::product_info::IServiceInfoProvider,
                 kServiceInfoProviderProxyMethods, QEL_SERVICE_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
