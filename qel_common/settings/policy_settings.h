/*
 * Gathers the section records into one aggregate and describes it for the ozu::meta machinery. A
 * new bundle takes its values from the default initializers of each section, so it starts with
 * those sections' defaults and with the proxy off. The Described specialization then lists the
 * same members in declaration order. Sections are nested whole, so a member added inside one is
 * described in that section's own header and needs no change here.
 */
#pragma once

// A policy bundle: the settings of the protection sections that a central administration imposes, in
// one record, with the proxy the product uses and the two exclusion lists of the application
// settings. Each section is a record of its own kind. A plain value; one thread at a time.

#include <cstdint>

#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/settings/app_control_settings.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/settings/behavior_detection_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/edr_agent_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings/removable_drives_settings.h"
#include "qel_common/settings/scan_scope.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/web_settings.h"

namespace qel::settings {

struct QelPolicySettings {
    OASSettings oasSettings;
    // This is the on-access record, not OnDemandFIMSettings, so switches such as rebuildBaseline
    // and checkFileHash have no place in the bundle.
    FIMSettings oafimSettings;
    EncryptionGuardHostBlockerSettings encryptionGuardHostBlockerSettings;
    FirewallSettings firewallSettings;
    WebAvSettings webAvSettings;
    DeviceControlSettings deviceControlSettings;
    RdmSettings rdmSettings;
    IdsSettings idsSettings;
    AppControlSettings appControlSettings;
    NetSettings netSettings;
    // The proxy is held in separate parts here, unlike PmxIxaSettings, which keeps one URL text.
    // The switches are independent of the values: a host or user name can be filled in while
    // useProxy or useProxyAuthentication is false.
    bool useProxy = false;
    ozu::types::string16_t proxyHost;
    // Sixteen bits wide, while the ports in EdrServer and NetworkPort are uint32_t. Check the
    // range before assigning from a wider value: 70000 would wrap to 4464.
    uint16_t proxyPort = 0;
    bool useProxyAuthentication = false;
    ozu::types::string16_t proxyUserName;
    ozu::types::string16_t proxyPassword;  // masked wherever settings text is traced
    BackupSettingsBase backupSettings;
    Masks excludedMountPoints;
    ContainerSettings containerSettings;
    Masks memScanExcludedProgramPaths;
    SystemWatcherSettings systemWatcherSettings;
    // By default its server list holds one entry with an empty address and port 443, so test the
    // address and not the list size to learn whether a server is configured.
    MoroEdrSettings moroEdrSettings;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::QelPolicySettings> {
    using T = qel::settings::QelPolicySettings;
    static constexpr ozu::types::serid_t kId = 0xA03A0917;
    static constexpr const char* kName = "qel::settings::QelPolicySettings";
    // Sections use the macro form without a text name, while the proxy values and the two mask
    // lists carry one. The compiler does not compare this tuple with the struct: a member left out
    // still builds, but code that walks kFields would pass over it.
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(T, oasSettings),
                   OZU_META_FIELD(T, oafimSettings),
                   OZU_META_FIELD(T, encryptionGuardHostBlockerSettings),
                   OZU_META_FIELD(T, firewallSettings),
                   OZU_META_FIELD(T, webAvSettings),
                   OZU_META_FIELD(T, deviceControlSettings),
                   OZU_META_FIELD(T, rdmSettings),
                   OZU_META_FIELD(T, idsSettings),
                   OZU_META_FIELD(T, appControlSettings),
                   OZU_META_FIELD(T, netSettings),
                   OZU_META_NAMED_FIELD(T, useProxy, "UseProxy"),
                   OZU_META_NAMED_FIELD(T, proxyHost, "ProxyHost"),
                   OZU_META_NAMED_FIELD(T, proxyPort, "ProxyPort"),
                   OZU_META_NAMED_FIELD(T, useProxyAuthentication, "UseProxyAuthentication"),
                   OZU_META_NAMED_FIELD(T, proxyUserName, "ProxyUserName"),
                   OZU_META_NAMED_FIELD(T, proxyPassword, "ProxyPassword"),
                   OZU_META_FIELD(T, backupSettings),
                   OZU_META_NAMED_FIELD(T, excludedMountPoints, "ExcludedMountPoints"),
                   OZU_META_FIELD(T, containerSettings),
                   OZU_META_NAMED_FIELD(T, memScanExcludedProgramPaths, "MemScanExcludedProgramPaths"),
                   OZU_META_FIELD(T, systemWatcherSettings),
                   OZU_META_FIELD(T, moroEdrSettings)};
};
