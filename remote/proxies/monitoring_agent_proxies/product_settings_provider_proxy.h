#pragma once

// qel::remote::ProductSettingsProviderProxy: whether a policy is in force and the product's settings
// groups, for an administrator's connection. Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/monitoring_agent/product_info.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/monitoring_agent_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kProductSettingsProviderProxyMethods[] = {
    {"IsProductUnderPolicy()", Access::Admin},
    {"GetProductSettingsGroupNames(ozu::types::vector_t<ozu::types::basic_string_t<char16_t, "
     "ozu::char_traits<char16_t>, ozu::abi_v1_allocator> >&)",
     Access::Admin},
    {"GetProductSettingsGroup(const string16_t&, const FieldFilter&, ozu::types::string8_t&)", Access::Admin},
};

QEL_REMOTE_PROXY(ProductSettingsProviderProxy, mdr::agent::product_info::IProductSettingsProvider,
                 kProductSettingsProviderProxyMethods, QEL_PRODUCT_SETTINGS_PROVIDER_METHODS);

}  // namespace qel::remote
