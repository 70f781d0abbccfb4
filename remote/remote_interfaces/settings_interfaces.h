/*
 * Declares how settings are read, changed and imported over the channel. The application, network
 * and container handlers follow one pattern: the getter fills an any_struct_t, while setting and
 * importing take a list of changes and report through a ValidationMessages reference.
 * IProductSettings has an import only. The initiator's field list stands ahead of the interfaces
 * because an explicit specialization has to be declared before the first use that would
 * instantiate the template.
 */
#pragma once

// The settings handlers' and the product settings' interfaces on the control channel, and the
// initiator of a change they carry.

#include <tuple>

#include "qel_common/app_settings/product_settings.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

// Of the interfaces here, only the application handler takes this type. A field added to
// AppSettingsInitiator stays out of the tuple until it is named here as well.
template <>
struct ozu::remoting::WireFields<qel::AppSettingsInitiator> {
    using T = qel::AppSettingsInitiator;
    // The pointers bind by name: reordering the struct leaves this tuple as it is, and renaming a
    // field stops the build. Element 0 is kind, 1 is user, 2 is statementAccepted.
    static constexpr auto kFields = std::tuple{&T::kind, &T::user, &T::statementAccepted};
};

// SetAppSettings takes messages before the initiator, ImportAppSettings after it. The argument
// names follow the parameter order of their own entry, so an entry copied from one to the other
// needs both of its lists rearranged.
#define QEL_APP_SETTINGS_HANDLER_METHODS(M)                                                          \
    M(GetAppSettings, (ozu::any_struct_t & settings), (settings), const)                             \
    M(SetAppSettings,                                                                                \
      (const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages,          \
       const qel::AppSettingsInitiator& initiator),                                                  \
      (changes, messages, initiator))                                                                \
    M(ImportAppSettings,                                                                             \
      (const qel::settings::SettingsChangeList& changes, const qel::AppSettingsInitiator& initiator, \
       qel::ValidationMessages& messages),                                                           \
      (changes, initiator, messages))                                                                \
    M(RefreshAppSettingsPolicy, (), ())
OZU_REMOTE_INTERFACE(qel::IAppSettingsHandler, QEL_APP_SETTINGS_HANDLER_METHODS);

// Setting takes the securityCenter flag and an optional user; importing takes neither, so an
// implementation learns nothing from the parameters about who imports.
#define QEL_NET_SETTINGS_HANDLER_METHODS(M)                                                  \
    M(GetNetSettings, (ozu::any_struct_t & settings), (settings), const)                     \
    M(SetNetSettings,                                                                        \
      (const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages,  \
       bool securityCenter, const ozu::optional_t<qel::UserInfo>& user),                     \
      (changes, messages, securityCenter, user))                                             \
    M(RefreshNetSettingsPolicy, (), ())                                                      \
    M(ImportNetSettings,                                                                     \
      (const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages), \
      (changes, messages))
OZU_REMOTE_INTERFACE(qel::INetSettingsHandler, QEL_NET_SETTINGS_HANDLER_METHODS);

// Matches the network list in parameter types and order, entry by entry; only the method names
// differ.
#define QEL_CONTAINER_SETTINGS_HANDLER_METHODS(M)                                            \
    M(GetContainerSettings, (ozu::any_struct_t & settings), (settings), const)               \
    M(SetContainerSettings,                                                                  \
      (const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages,  \
       bool securityCenter, const ozu::optional_t<qel::UserInfo>& user),                     \
      (changes, messages, securityCenter, user))                                             \
    M(RefreshContainerSettingsPolicy, (), ())                                                \
    M(ImportContainerSettings,                                                               \
      (const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages), \
      (changes, messages))
OZU_REMOTE_INTERFACE(qel::IContainerSettingsHandler, QEL_CONTAINER_SETTINGS_HANDLER_METHODS);

// An optional bool has three states, so an implementation can tell an absent useIxa from one that
// is false.
#define QEL_PRODUCT_SETTINGS_METHODS(M)                                                       \
    M(ImportSettings,                                                                         \
      (const qel::settings::SettingsChangeList& changes, const ozu::optional_t<bool>& useIxa, \
       qel::ValidationMessages& messages),                                                    \
      (changes, useIxa, messages))
OZU_REMOTE_INTERFACE(qel::IProductSettings, QEL_PRODUCT_SETTINGS_METHODS);
