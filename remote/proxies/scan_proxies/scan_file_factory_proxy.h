#pragma once

// qel::remote::ScanFileFactoryProxy: file scans, created by users and administrators for the connection's
// own user; the action passes on as given. The task comes back as the factory made it. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/scan_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kScanFileFactoryProxyMethods[] = {
    {"CreateScanFile(const any_struct_t&, const ozu::types::vector_t<qel::NativePath>&, "
     "const ozu::optional_t<qel::types::Action::Type>&, qel::IQelTask**, const "
     "ozu::optional_t<qel::UserCred>&)",
     Access::User},
};

QEL_REMOTE_PROXY(ScanFileFactoryProxy, qel::IQelScanFileFactory, kScanFileFactoryProxyMethods,
                 QEL_SCAN_FILE_FACTORY_METHODS);

}  // namespace qel::remote
