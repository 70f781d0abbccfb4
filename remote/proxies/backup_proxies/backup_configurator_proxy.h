#pragma once

// qel::remote::BackupConfiguratorProxy: the backup settings, read by anyone with a role and changed by
// administrators. Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/backup_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kBackupConfiguratorProxyMethods[] = {
    {"SetSettings(const qel::settings::BackupSettings&)", Access::Admin},
    {"GetSettings(qel::settings::BackupSettings&)", Access::AuditorOrUser},
};

QEL_REMOTE_PROXY(BackupConfiguratorProxy, qel::IQelBackupConfigurator, kBackupConfiguratorProxyMethods,
                 QEL_BACKUP_CONFIGURATOR_METHODS);

}  // namespace qel::remote
