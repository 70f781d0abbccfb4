#pragma once

// The settings handlers' interfaces: application, network and container settings, read whole and
// changed through change lists with validation messages. Served by qel::AppSettingsHandler inside the
// service and by its role-checked proxies on the control connection. Any thread may call them.

#include "localization/tr_message.h"
#include "ozu/containers/optional.h"
#include "ozu/rtl/object.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

namespace qel {

// Who makes a change of the application settings. The handler checks a change against the policy
// unless the kind is SecurityCenter, names kind and user in the settings-changed event and lets the
// cloud-network usage be switched on only when the statement was accepted.
struct AppSettingsInitiator {
    types::Initiator::Type kind = types::Initiator::User;
    ozu::optional_t<UserInfo> user;
    bool statementAccepted = false;
};

class IAppSettingsHandler : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x9d6cc750);

    // The current settings with the proxy server's password shown as "***"; 0.
    virtual result_t GetAppSettings(ozu::any_struct_t& settings) const = 0;
    // 0; 1 for a list without changes; 0x2d280003 when the list does not apply or the settings do not
    // validate; 0xad280009 when the cloud-network usage was not switched on for want of the statement
    // acceptance; otherwise the failing step's code.
    virtual result_t SetAppSettings(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                                    const AppSettingsInitiator& initiator) = 0;
    // SetAppSettings for callers inside the service, without the policy check.
    virtual result_t ImportAppSettings(const settings::SettingsChangeList& changes,
                                       const AppSettingsInitiator& initiator,
                                       ValidationMessages& messages) = 0;
    // Lets the policy adjust the settings and applies the result as the security center.
    virtual result_t RefreshAppSettingsPolicy() = 0;

protected:
    ~IAppSettingsHandler() = default;
};

class INetSettingsHandler : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5cdd5a4e);

    virtual result_t GetNetSettings(ozu::any_struct_t& settings) const = 0;
    // securityCenter skips the policy check and names the security center as the initiator.
    virtual result_t SetNetSettings(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                                    bool securityCenter, const ozu::optional_t<UserInfo>& user) = 0;
    virtual result_t RefreshNetSettingsPolicy() = 0;
    virtual result_t ImportNetSettings(const settings::SettingsChangeList& changes,
                                       ValidationMessages& messages) = 0;

protected:
    ~INetSettingsHandler() = default;
};

class IContainerSettingsHandler : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xbf24cab7);

    virtual result_t GetContainerSettings(ozu::any_struct_t& settings) const = 0;
    virtual result_t SetContainerSettings(const settings::SettingsChangeList& changes,
                                          ValidationMessages& messages, bool securityCenter,
                                          const ozu::optional_t<UserInfo>& user) = 0;
    virtual result_t RefreshContainerSettingsPolicy() = 0;
    virtual result_t ImportContainerSettings(const settings::SettingsChangeList& changes,
                                             ValidationMessages& messages) = 0;

protected:
    ~IContainerSettingsHandler() = default;
};

}  // namespace qel
