#pragma once

// qel::remote::ContainerSettingsHandlerProxy: the container settings as a control connection may use
// them. Auditors read them; administrators change them and let the policy adjust them, each change
// authored by the connection's own user; the import is for callers inside the service only. Threads
// and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/proxies/settings_proxies/app_settings_handler_proxy.h"
#include "remote/remote_interfaces/settings_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kContainerSettingsHandlerProxyMethods[] = {
    {"GetContainerSettings(ozu::any_struct_t&) const", Access::Auditor},
    {"SetContainerSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&, bool, "
     "const ozu::optional_t<qel::UserInfo>&)",
     Access::Admin},
    {"RefreshContainerSettingsPolicy()", Access::Admin},
    RefusedWithWarning(
        "ImportContainerSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&)",
        kOnlyNonRemoteUse),
};

// As for the network settings: the connection's user, the security center only for the network agent.
template <>
struct Forwarding<&IContainerSettingsHandler::SetContainerSettings> {
    static result_t Call(const AccessAuthorizerProxy& connection, IContainerSettingsHandler& handler,
                         const settings::SettingsChangeList& changes, ValidationMessages& messages,
                         bool securityCenter, const ozu::optional_t<UserInfo>&) {
        return handler.SetContainerSettings(changes, messages,
                                            securityCenter && connection.FromNetworkAgent(),
                                            connection.GetConnectionUser());
    }
};

QEL_REMOTE_PROXY(ContainerSettingsHandlerProxy, qel::IContainerSettingsHandler,
                 kContainerSettingsHandlerProxyMethods, QEL_CONTAINER_SETTINGS_HANDLER_METHODS);

}  // namespace qel::remote
