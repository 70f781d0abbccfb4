#pragma once
// The bundle of the product's settings kept for an upgrade and handed out by the settings export:
// the version of the product that made it, then the application, container and network settings, in
// this order. A plain value; one thread at a time.

#include "ozu/meta/describe.h"
#include "ozu/rtl/object.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"
#include "version/product_version.h"

namespace qel::settings {

struct ExportedSettings {
    ozu::types::string8_t version{qel::version::kText};  // an import refuses a newer version's settings
    AppSettings appSettings;
    ContainerSettings containerSettings;
    NetSettings netSettings;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::ExportedSettings> {
    using T = qel::settings::ExportedSettings;
    static constexpr ozu::types::serid_t kId = 0xB0682B4D;
    static constexpr const char* kName = "qel::settings::ExportedSettings";
    static constexpr auto kFields = std::tuple{
        OZU_META_NAMED_FIELD(T, version, "Version"), OZU_META_NAMED_FIELD(T, appSettings, "AppSettings"),
        OZU_META_NAMED_FIELD(T, containerSettings, "ContainerSettings"),
        OZU_META_NAMED_FIELD(T, netSettings, "NetSettings")};
};

namespace qel {

// Makes qel::settings::ExportedSettings known to the locator's meta information.
result_t RegisterExportedSettingsMetaInfo(ozu::IServiceLocator* locator);

}  // namespace qel
