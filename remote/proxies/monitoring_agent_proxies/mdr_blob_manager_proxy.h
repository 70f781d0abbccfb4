#pragma once

// qel::remote::MdrBlobManagerProxy: installs and removes the monitoring agent's blob for an
// administrator's connection. Whatever initiator the caller names, the blob manager is told that the
// connection's own user asked. Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/monitoring_agent/mdr_blob_manager.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/monitoring_agent_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kMdrBlobManagerProxyMethods[] = {
    {"InstallBlob(const const_blob_range_t&, const qel::InitiatorInfo&)", Access::Admin},
    {"UninstallBlob(const qel::InitiatorInfo&)", Access::Admin},
};

// The connection itself as the initiator, made for the call: kind User with the connection's user.
inline InitiatorInfo ConnectionInitiator(const AccessAuthorizerProxy& connection) {
    return InitiatorInfo{types::Initiator::User, connection.GetConnectionUser()};
}

template <>
struct Forwarding<&IMdrBlobManager::InstallBlob> {
    static result_t Call(const AccessAuthorizerProxy& connection, IMdrBlobManager& manager,
                         const ozu::types::const_blob_range_t& blob, const InitiatorInfo&) {
        return manager.InstallBlob(blob, ConnectionInitiator(connection));
    }
};

template <>
struct Forwarding<&IMdrBlobManager::UninstallBlob> {
    static result_t Call(const AccessAuthorizerProxy& connection, IMdrBlobManager& manager,
                         const InitiatorInfo&) {
        return manager.UninstallBlob(ConnectionInitiator(connection));
    }
};

QEL_REMOTE_PROXY(MdrBlobManagerProxy, qel::IMdrBlobManager, kMdrBlobManagerProxyMethods,
                 QEL_MDR_BLOB_MANAGER_METHODS);

}  // namespace qel::remote
