#pragma once

// qel::remote::IxaProxySettingsProxy: the cloud-network proxy settings for an administrator's
// connection, read and changed as they are; their reset to the defaults is not for the control channel.
// Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/ixa/ixa_settings.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/ixa_settings_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kIxaProxySettingsProxyMethods[] = {
    {"SetProxySettings(const qel::settings::PmxIxaSettings&)", Access::Admin},
    {"GetProxySettings(qel::settings::PmxIxaSettings&) const", Access::Admin},
    Refused("SetToDefault() remote call is denied"),
};

QEL_REMOTE_PROXY(IxaProxySettingsProxy, qel::IIxaProxySettings, kIxaProxySettingsProxyMethods,
                 QEL_IXA_PROXY_SETTINGS_METHODS);

}  // namespace qel::remote
