#pragma once

// qel::AppSettingsHandler: the service's application, network and container settings. It keeps the
// application settings (read from appSettings.xml when it is created, written back after every change)
// and reaches the network and container settings in the platform components that keep them. A change
// is checked against the policy, merged, validated, applied option by option, stored and announced
// with a settings-changed event. Any thread may call it; one mutex of its own orders all changes and
// reads. Requires the allocator, the tracer, the meta-information and storage services in the locator;
// the policy provider, the event publisher and the platform components are asked for when needed.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ozu/object/object.h"
#include "product_bl/app_settings/app_settings_options.h"
#include "product_bl/app_settings/exported_settings.h"
#include "qel_common/app_settings/app_settings_paths.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/types/result_codes.h"

namespace qel {

// Result of a change list that does not apply or settings that do not validate. Not a failure code
// (its top bit is clear): compare with it, OZU_FAILED does not see it.
inline constexpr result_t kSettingsNotValid = qel::sInvalidSettings;

class AppSettingsHandler
    : public ozu::object::Ifaces<IAppSettingsHandler, INetSettingsHandler, IContainerSettingsHandler,
                                 INonRemoteAppSettingsProvider>,
      public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
      private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    AppSettingsHandler(ozu::IServiceLocator* locator, AppSettingsPaths paths);

    // Reads appSettings.xml; a missing file gives the defaults. A file that cannot be read or parsed
    // fails, so that a damaged file is never silently replaced by the defaults.
    result_t Load();

    result_t GetAppSettings(ozu::any_struct_t& settings) const override;
    result_t SetAppSettings(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                            const AppSettingsInitiator& initiator) override;
    result_t ImportAppSettings(const settings::SettingsChangeList& changes,
                               const AppSettingsInitiator& initiator, ValidationMessages& messages) override;
    result_t RefreshAppSettingsPolicy() override;

    result_t GetNetSettings(ozu::any_struct_t& settings) const override;
    result_t SetNetSettings(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                            bool securityCenter, const ozu::optional_t<UserInfo>& user) override;
    result_t RefreshNetSettingsPolicy() override;
    result_t ImportNetSettings(const settings::SettingsChangeList& changes,
                               ValidationMessages& messages) override;

    result_t GetContainerSettings(ozu::any_struct_t& settings) const override;
    result_t SetContainerSettings(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                                  bool securityCenter, const ozu::optional_t<UserInfo>& user) override;
    result_t RefreshContainerSettingsPolicy() override;
    result_t ImportContainerSettings(const settings::SettingsChangeList& changes,
                                     ValidationMessages& messages) override;

    // The current settings with the proxy server's credentials masked.
    result_t GetShadowedAppSettings(settings::AppSettings& settings) override;

    // The application, network and container settings as they are, credentials included: the
    // content of the settings kept for an upgrade.
    result_t GetExportedSettings(settings::ExportedSettings& settings) const;

private:
    template <class Record>
    struct Kind;

    // The application settings path of Set, Import and Refresh; REQUIRES: m_mutex.
    result_t ChangeAppSettingsUnsafe(const settings::SettingsChangeList* changes,
                                     const ozu::any_struct_t* whole, ValidationMessages& messages,
                                     const AppSettingsInitiator& initiator, bool checkPolicy);
    // next validated and applied option by option, then stored and announced; REQUIRES: m_mutex.
    result_t CommitAppSettingsUnsafe(settings::AppSettings next, ValidationMessages& messages,
                                     const AppSettingsInitiator& initiator);
    template <class Record>
    result_t GetRecord(ozu::any_struct_t& settings) const;
    template <class Record>
    result_t ChangeRecord(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                          bool checkPolicy, const AppSettingsInitiator& initiator);
    template <class Record>
    result_t RefreshRecord();

    result_t CheckPolicy(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                         const char* failureText) const;
    // The merged record in out: kSettingsNotValid when the list does not apply or the result does not
    // validate.
    result_t MergeAndValidate(const ozu::any_struct_t& current, const settings::SettingsChangeList& changes,
                              ozu::any_struct_t& out, ValidationMessages& messages) const;
    result_t Validate(const ozu::any_struct_t& settings, ValidationMessages& messages) const;
    void Publish(types::EventName::Type type, const AppSettingsInitiator& initiator) const;
    // Queues the announcement of a stored change; REQUIRES: m_mutex, held through a ChangeLock.
    void Announce(types::EventName::Type type, const AppSettingsInitiator& initiator);

    // Holds m_mutex for a change and publishes what the change stored once the lock is released, so
    // that a subscriber reading the settings back on the publishing thread finds them unlocked.
    class ChangeLock;

    const AppSettingsPaths m_paths;
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_announcements;  // each publishes one event
    settings::AppSettings m_settings;
    std::vector<std::unique_ptr<AppSettingsOption>> m_options;
};

// A handler over paths with its settings loaded, with one reference in *out; Load's failure otherwise.
result_t CreateAppSettingsHandler(ozu::IServiceLocator* locator, const AppSettingsPaths& paths,
                                  AppSettingsHandler** out);

// The settings with the password of the proxy server's address replaced by "***".
settings::AppSettings MaskedAppSettings(const settings::AppSettings& settings);

}  // namespace qel
