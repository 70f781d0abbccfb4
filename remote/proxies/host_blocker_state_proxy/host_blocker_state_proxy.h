#pragma once

// qel::remote::HostBlockerStateProxy: the hosts the host blocker keeps blocked, read by administrators and
// auditors and released by administrators, in the connection's own user's name. Threads and lifetime as for
// every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kHostBlockerStateProxyMethods[] = {
    {"GetBlockedHosts(qel::host_blocker::BlockedHostsList&) const", Access::Auditor},
    // Its failed fetch names the host blocker, the interface that releases hosts.
    FetchNaming(
        "AllowHosts(const ozu::types::vector_t<qel::host_blocker::IpAddress>&, const qel::InitiatorInfo&)",
        Access::Admin, "IHostBlocker"),
};

QEL_REMOTE_PROXY(HostBlockerStateProxy, qel::host_blocker::IHostBlockerState, kHostBlockerStateProxyMethods,
                 QEL_HOST_BLOCKER_STATE_METHODS);

}  // namespace qel::remote
