#pragma once

// qel::remote::OnDemandTaskInfoProviderProxy: the on-demand task types, their tasks and a task's
// information for an administrator's connection. Threads and lifetime as for every proxy
// (proxy_frame.h).

#include "qel_common/monitoring_agent/product_info.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/monitoring_agent_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kOnDemandTaskInfoProviderProxyMethods[] = {
    {"GetOnDemandTaskTypes(ozu::types::vector_t<ozu::types::basic_string_t<char16_t, "
     "ozu::char_traits<char16_t>, ozu::abi_v1_allocator> >&)",
     Access::Admin},
    {"GetOnDemandTaskNames(const string16_t&, ozu::types::vector_t<ozu::types::basic_string_t<char16_t, "
     "ozu::char_traits<char16_t>, ozu::abi_v1_allocator> >&)",
     Access::Admin},
    {"GetOnDemandTaskInfo(const string16_t&, const FieldFilter&, ozu::types::string8_t&)", Access::Admin},
};

QEL_REMOTE_PROXY(OnDemandTaskInfoProviderProxy, mdr::agent::product_info::IOnDemandTaskInfoProvider,
                 kOnDemandTaskInfoProviderProxyMethods, QEL_ON_DEMAND_TASK_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
