/*
 * Carries the storing and removal of a policy, and the questions put to it about tasks, settings
 * and events. The policy record lists only its settings; the proxy settings are saved, read and
 * deleted by calls of their own, so SetPolicy does not pass them along.
 */
#pragma once

// The policy manager's and the policy provider's interfaces on the control channel, and the policy
// record they carry (the cloud-network proxy settings are in common_types.h).

#include <tuple>

#include "qel_common/app_settings/policy_manager.h"
#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

template <>
struct ozu::remoting::WireFields<qel::QelPolicy> {
    static constexpr auto kFields = std::tuple{&qel::QelPolicy::settings};
};

// GetPolicyStatus and IsPolicyProvided have no out parameter, so what they report is in the return
// value alone.
#define QEL_POLICY_MANAGER_METHODS(M)                                                     \
    M(GetPolicy, (qel::QelPolicy & policy), (policy), const)                              \
    M(SetPolicy, (const qel::QelPolicy& policy), (policy))                                \
    M(DeletePolicy, (), ())                                                               \
    M(SetInvalidPolicyStatus, (), ())                                                     \
    M(GetPolicyStatus, (), ())                                                            \
    M(SaveIxaProxySettings, (const qel::settings::PmxIxaSettings& settings), (settings))  \
    M(GetIxaProxySettings, (qel::settings::PmxIxaSettings & settings), (settings), const) \
    M(DeleteIxaProxy, (), ())                                                             \
    M(IsPolicyProvided, (), (), const)
OZU_REMOTE_INTERFACE(qel::IPolicyManager, QEL_POLICY_MANAGER_METHODS);

// The yes-or-no questions answer through bool references, which keeps a refusal apart from a
// failed call. AdjustSettingsToMatchPolicy uses its one parameter in both directions, for the
// settings going in and the adjusted ones coming out; const there applies to the provider, not to
// the argument.
#define QEL_POLICY_PROVIDER_METHODS(M)                                                                       \
    M(CanTaskBeStarted, (const qel::IPolicyProvider::TaskName& task, bool& allowed), (task, allowed), const) \
    M(CanTaskBeStopped, (const qel::IPolicyProvider::TaskName& task, bool& allowed), (task, allowed), const) \
    M(CheckChangeList, (const qel::settings::SettingsChangeList& changes, ozu::types::string16_t& text),     \
      (changes, text), const)                                                                                \
    M(AdjustSettingsToMatchPolicy, (ozu::any_struct_t & settings), (settings), const)                        \
    M(IsSyslogEvent, (qel::types::EventName::Type event, bool& syslog), (event, syslog), const)              \
    M(IsUserManageTasksAllowed, (bool& start, bool& stop), (start, stop), const)
OZU_REMOTE_INTERFACE(qel::IPolicyProvider, QEL_POLICY_PROVIDER_METHODS);
