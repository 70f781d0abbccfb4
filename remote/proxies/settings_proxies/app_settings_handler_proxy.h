#pragma once

// qel::remote::AppSettingsHandlerProxy: the application settings as a control connection may use them.
// Auditors read them; administrators change them and let the policy adjust them, each change authored
// by the connection's own user; the import is for callers inside the service only. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/proxies/settings_proxies/settings_forwarding.h"
#include "remote/remote_interfaces/settings_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kAppSettingsHandlerProxyMethods[] = {
    {"GetAppSettings(ozu::any_struct_t&) const", Access::Auditor},
    {"SetAppSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&, "
     "const qel::AppSettingsInitiator&)",
     Access::Admin},
    RefusedWithWarning("ImportAppSettings(const qel::settings::SettingsChangeList&, "
                       "const qel::AppSettingsInitiator&, qel::ValidationMessages&)",
                       kOnlyNonRemoteUse),
    {"RefreshAppSettingsPolicy()", Access::Admin},
};

// The change goes on authored by the connection's user, whatever user the caller named. The kind the
// caller claims holds for the network agent only: from any other connection a change is a user's, so
// that it cannot skip the policy check by claiming the security center.
template <>
struct Forwarding<&IAppSettingsHandler::SetAppSettings> {
    static result_t Call(const AccessAuthorizerProxy& connection, IAppSettingsHandler& handler,
                         const settings::SettingsChangeList& changes, ValidationMessages& messages,
                         const AppSettingsInitiator& sent) {
        const AppSettingsInitiator initiator{connection.InitiatorKindOf(sent.kind),
                                             connection.GetConnectionUser(), sent.statementAccepted};
        return handler.SetAppSettings(changes, messages, initiator);
    }
};

QEL_REMOTE_PROXY(AppSettingsHandlerProxy, qel::IAppSettingsHandler, kAppSettingsHandlerProxyMethods,
                 QEL_APP_SETTINGS_HANDLER_METHODS);

}  // namespace qel::remote
