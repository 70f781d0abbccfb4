#pragma once

// qel::remote::NetSettingsHandlerProxy: the network settings as a control connection may use them.
// Auditors read them; administrators change them and let the policy adjust them, each change authored
// by the connection's own user; the import is for callers inside the service only. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/proxies/settings_proxies/settings_forwarding.h"
#include "remote/remote_interfaces/settings_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kNetSettingsHandlerProxyMethods[] = {
    {"GetNetSettings(ozu::any_struct_t&) const", Access::Auditor},
    {"SetNetSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&, bool, "
     "const ozu::optional_t<qel::UserInfo>&)",
     Access::Admin},
    {"RefreshNetSettingsPolicy()", Access::Admin},
    RefusedWithWarning(
        "ImportNetSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&)",
        kOnlyNonRemoteUse),
};

// The connection's user as the author; the security center only from the network agent.
template <>
struct Forwarding<&INetSettingsHandler::SetNetSettings>
    : SettingsSetterForwarding<&INetSettingsHandler::SetNetSettings, INetSettingsHandler> {};

QEL_REMOTE_PROXY(NetSettingsHandlerProxy, qel::INetSettingsHandler, kNetSettingsHandlerProxyMethods,
                 QEL_NET_SETTINGS_HANDLER_METHODS);

}  // namespace qel::remote
