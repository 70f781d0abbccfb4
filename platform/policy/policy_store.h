#pragma once
// The platform's policy: the policy manager and the policy provider over one policy file under the
// service's private data (format in doc/policy_file.md), which also keeps the cloud-network proxy
// settings. Without a policy in force every task may be started and stopped, every settings change
// passes and settings stay as they are; with one, a change of a setting it locks is refused with
// 0xAD280003 and the names of those settings, and adjusting settings gives them the policy's values.
// Whether an event goes to syslog is never the policy's to say here: that question fails with
// eNotFound and the asker keeps its own list.
//
// The file is read when the store is made and written, through a temporary file and a rename, on every
// change, so what is in force survives a restart. Any thread may call it; one mutex orders its state.

#include <mutex>
#include <optional>
#include <string>

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/app_settings/policy_manager.h"
#include "qel_common/app_settings/policy_provider.h"

namespace platform {

// Where the service keeps its policy.
std::string DefaultPolicyPath();

class PolicyStore : public ozu::object::Ifaces<qel::IPolicyManager, qel::IPolicyProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator serves AdjustSettingsToMatchPolicy (meta information, storage); it is kept.
    PolicyStore(ozu::IServiceLocator* locator, std::string path);

    // Reads the file; a missing one holds neither a policy nor proxy settings. A file that cannot be read
    // or does not follow the format fails (eSyntaxError for a line of another form), so that a damaged
    // policy is never taken for none.
    result_t Load();

    // qel::IPolicyManager
    result_t GetPolicy(qel::QelPolicy& policy) const override;
    result_t SetPolicy(const qel::QelPolicy& policy) override;
    result_t DeletePolicy() override;
    result_t SetInvalidPolicyStatus() override;
    result_t GetPolicyStatus() override;
    result_t SaveIxaProxySettings(const qel::settings::PmxIxaSettings& settings) override;
    result_t GetIxaProxySettings(qel::settings::PmxIxaSettings& settings) const override;
    result_t DeleteIxaProxy() override;
    result_t IsPolicyProvided() const override;

    // qel::IPolicyProvider
    result_t CanTaskBeStarted(const TaskName& task, bool& allowed) const override;
    result_t CanTaskBeStopped(const TaskName& task, bool& allowed) const override;
    // A list for a record names it by its structure id; one without (0) is checked as each record's.
    result_t CheckChangeList(const qel::settings::SettingsChangeList& changes,
                             ozu::types::string16_t& text) const override;
    result_t AdjustSettingsToMatchPolicy(ozu::any_struct_t& settings) const override;
    result_t IsSyslogEvent(qel::types::EventName::Type event, bool& syslog) const override;
    result_t IsUserManageTasksAllowed(bool& start, bool& stop) const override;

    // The policy as it is kept: its validity and the settings it locks.
    struct Policy {
        bool valid = true;
        qel::QelPolicy locked;
    };

private:
    // Writes policy and proxy as the file's content, and keeps them once written; REQUIRES: m_mutex.
    result_t StoreUnsafe(std::optional<Policy> policy, std::optional<qel::settings::PmxIxaSettings> proxy);

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    const std::string m_path;
    mutable std::mutex m_mutex;
    std::optional<Policy> m_policy;
    std::optional<qel::settings::PmxIxaSettings> m_proxy;
};

// A loaded store over the file at path, with one reference in *out; Load's failure otherwise.
result_t CreatePolicyStore(ozu::IServiceLocator* locator, const std::string& path, PolicyStore** out);

// Creates the store over the service's policy file and registers it in root as the policy manager and
// the policy provider.
result_t AddPolicyStore(RootLocator& root, ozu::IServiceLocator* locator);

}  // namespace platform
