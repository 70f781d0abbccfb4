#pragma once

// What the settings handlers' proxies share: the warning of the imports they refuse, and how a change of
// the network or container settings goes on to the handler.

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/settings_interfaces.h"

namespace qel::remote {

inline constexpr char kOnlyNonRemoteUse[] = "Only non-remote use is allowed";

// The change goes on authored by the connection's user, whatever user the caller named, and as the
// security center's, which skips the policy check, only from the network agent.
template <auto Set, class Handler>
struct SettingsSetterForwarding {
    static result_t Call(const AccessAuthorizerProxy& connection, Handler& handler,
                         const settings::SettingsChangeList& changes, ValidationMessages& messages,
                         bool securityCenter, const ozu::optional_t<UserInfo>&) {
        return (handler.*Set)(changes, messages, securityCenter && connection.FromNetworkAgent(),
                              connection.GetConnectionUser());
    }
};

}  // namespace qel::remote
