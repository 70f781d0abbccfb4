#pragma once

// qel::remote::ProductSettingsProxy: the import of a whole settings change list, for administrators.
// Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/settings_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kProductSettingsProxyMethods[] = {
    {"ImportSettings(const qel::settings::SettingsChangeList&, const ozu::optional_t<bool>&, "
     "qel::ValidationMessages&)",
     Access::Admin},
};

QEL_REMOTE_PROXY(ProductSettingsProxy, qel::IProductSettings, kProductSettingsProxyMethods,
                 QEL_PRODUCT_SETTINGS_METHODS);

}  // namespace qel::remote
