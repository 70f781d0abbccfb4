#pragma once

// qel::remote::FirewallStateProxy: the packet filter's state, read by administrators and auditors. Threads
// and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kFirewallStateProxyMethods[] = {
    {"GetState(qel::types::IPAddressFamily::Type, const string8_t&, qel::firewall::State&) const",
     Access::Auditor},
};

QEL_REMOTE_PROXY(FirewallStateProxy, qel::firewall::IFirewallState, kFirewallStateProxyMethods,
                 QEL_FIREWALL_STATE_METHODS);

}  // namespace qel::remote
