#pragma once

// qel::remote::BackupManagerProxy: the objects of the backup storage, listed by auditors and
// administrators, removed and restored by administrators. Threads and lifetime as for every proxy
// (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/backup_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kBackupManagerProxyMethods[] = {
    {"Query(const qel::QueryFilter&, qel::BackupItems&)", Access::Auditor},
    {"Remove(const qel::QueryFilter&)", Access::Admin},
    {"RemoveByIds(const ozu::types::vector_t<long unsigned int>&)", Access::Admin},
    {"Restore(qel::BackupId, const Path&)", Access::Admin},
};

QEL_REMOTE_PROXY(BackupManagerProxy, qel::IQelBackupManager, kBackupManagerProxyMethods,
                 QEL_BACKUP_MANAGER_METHODS);

}  // namespace qel::remote
