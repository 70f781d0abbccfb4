#pragma once

// qel::remote::MdrBlobManagerProxy: installs and removes the monitoring agent's blob for an
// administrator's connection. Whoever the caller names as the initiator, the blob manager is told that
// the connection's own user asked (proxy_frame.h). Threads and lifetime as for every proxy.

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/proxies/monitoring_agent/mdr_blob_manager.h"
#include "remote/remote_interfaces/monitoring_agent_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kMdrBlobManagerProxyMethods[] = {
    {"InstallBlob(const const_blob_range_t&, const qel::InitiatorInfo&)", Access::Admin},
    {"UninstallBlob(const qel::InitiatorInfo&)", Access::Admin},
};

QEL_REMOTE_PROXY(MdrBlobManagerProxy, qel::IMdrBlobManager, kMdrBlobManagerProxyMethods,
                 QEL_MDR_BLOB_MANAGER_METHODS);

}  // namespace qel::remote
