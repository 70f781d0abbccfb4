#pragma once

// The policy manager: a component of the platform that keeps the policy of a central administration
// and the cloud-network proxy settings kept with it. The policy provider (policy_provider.h) answers
// what the policy kept here allows. Any thread may call it.

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "qel_common/settings/pmx_ixa_settings.h"
#include "qel_common/settings_tools/settings_change_list.h"

namespace qel {

// A policy: the settings it sets and locks, each named by its record and setting as the settings text
// of the product's export names it ("AppSettings.UseIXA", "NetSettings.UseMonitor", ...), with the
// value text it imposes.
struct QelPolicy {
    ozu::types::vector_t<settings::SettingsChange> settings;
};

class IPolicyManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x6e7bac6c);

    // 0x8000004C when no policy is in force.
    virtual result_t GetPolicy(QelPolicy& policy) const = 0;
    // Puts policy in force, valid; 0x80000046 for a setting of a record it cannot lock or a value
    // that cannot be kept.
    virtual result_t SetPolicy(const QelPolicy& policy) = 0;
    // sFalse when there was none.
    virtual result_t DeletePolicy() = 0;
    // Marks the policy in force invalid (it still locks its settings); 0x8000004C when there is none.
    virtual result_t SetInvalidPolicyStatus() = 0;
    // sOk for a valid policy in force, 0x8000006A for one marked invalid, sFalse when there is none.
    virtual result_t GetPolicyStatus() = 0;
    virtual result_t SaveIxaProxySettings(const settings::PmxIxaSettings& settings) = 0;
    // 0x8000004C when none are saved.
    virtual result_t GetIxaProxySettings(settings::PmxIxaSettings& settings) const = 0;
    // sFalse when there were none.
    virtual result_t DeleteIxaProxy() = 0;
    // sOk while a policy is in force, sFalse otherwise.
    virtual result_t IsPolicyProvided() const = 0;

protected:
    ~IPolicyManager() = default;
};

}  // namespace qel
