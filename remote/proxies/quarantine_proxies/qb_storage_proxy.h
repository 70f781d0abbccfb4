#pragma once

// qel::remote::QBStorageProxy: read access to the objects of the quarantine storage, for administrators
// only. The object that reads a stored object reaches the caller as the storage made it; its calls pass
// through no proxy. Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/threat_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kQBStorageProxyMethods[] = {
    {"GetObjectRemoteIo(threats::QbObjectID, antimalware::IRemoteIo**, threats::ThreatInfo&)", Access::Admin},
};

QEL_REMOTE_PROXY_NAMED(QBStorageProxy, threats::IQbStorage, "threats::IQbStorage", kQBStorageProxyMethods,
                       QEL_QB_STORAGE_METHODS);

}  // namespace qel::remote
