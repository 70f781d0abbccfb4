#pragma once

// qel::remote::PolicyProviderProxy: what the policy allows, as a control connection may ask it. Every
// role asks whether tasks may be started and stopped; the checks of settings and events are for
// administrators. Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/policy_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kPolicyProviderProxyMethods[] = {
    {"CanTaskBeStarted(const TaskName&, bool&) const", Access::AuditorOrUser},
    {"CanTaskBeStopped(const TaskName&, bool&) const", Access::AuditorOrUser},
    {"CheckChangeList(const qel::settings::SettingsChangeList&, ozu::types::string16_t&) const",
     Access::Admin},
    {"AdjustSettingsToMatchPolicy(ozu::any_struct_t&) const", Access::Admin},
    {"IsSyslogEvent(qel::types::EventName::Type, bool&) const", Access::Admin},
    {"IsUserManageTasksAllowed(bool&, bool&) const", Access::AuditorOrUser},
};

QEL_REMOTE_PROXY(PolicyProviderProxy, qel::IPolicyProvider, kPolicyProviderProxyMethods,
                 QEL_POLICY_PROVIDER_METHODS);

}  // namespace qel::remote
