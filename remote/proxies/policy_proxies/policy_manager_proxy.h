#pragma once

// qel::remote::PolicyManagerProxy: the policy as a control connection may use it. Every role reads the
// policy; its status, whether one is provided, the cloud-network proxy settings and every change are
// for administrators. Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/policy_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kPolicyManagerProxyMethods[] = {
    {"GetPolicy(qel::QelPolicy&) const", Access::AuditorOrUser},
    {"SetPolicy(const qel::QelPolicy&)", Access::Admin},
    {"DeletePolicy()", Access::Admin},
    {"SetInvalidPolicyStatus()", Access::Admin},
    {"GetPolicyStatus()", Access::Admin},
    {"SaveIxaProxySettings(const qel::settings::PmxIxaSettings&)", Access::Admin},
    {"GetIxaProxySettings(qel::settings::PmxIxaSettings&) const", Access::Admin},
    {"DeleteIxaProxy()", Access::Admin},
    {"IsPolicyProvided() const", Access::Admin},
};

QEL_REMOTE_PROXY(PolicyManagerProxy, qel::IPolicyManager, kPolicyManagerProxyMethods,
                 QEL_POLICY_MANAGER_METHODS);

}  // namespace qel::remote
