#pragma once
// The bundle of the product's settings: the version of the product that made it, the application,
// container and network settings, in this order, then the settings of each task. The service keeps it
// for an upgrade and hands it out to the settings export. Plain values; one thread at a time.

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"
#include "version/product_version.h"

namespace qel::settings {

// One task's part of the bundle: its settings record is of the type that the task's type takes.
struct ExportedTaskSettings {
    ozu::types::string16_t name;
    ozu::types::string16_t type;
    ozu::any_struct_t settings;
};

struct ExportedSettings {
    ozu::types::string8_t version{qel::version::kText};  // an import refuses a newer version's settings
    AppSettings appSettings;
    ContainerSettings containerSettings;
    NetSettings netSettings;
    ozu::types::vector_t<ExportedTaskSettings> tasks;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::ExportedTaskSettings> {
    using T = qel::settings::ExportedTaskSettings;
    static constexpr ozu::types::serid_t kId = 0x5E2B81C7;
    static constexpr const char* kName = "qel::settings::ExportedTaskSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, name, "Name"), OZU_META_NAMED_FIELD(T, type, "Type"),
                   OZU_META_NAMED_FIELD(T, settings, "Settings")};
};

template <>
struct ozu::meta::Described<qel::settings::ExportedSettings> {
    using T = qel::settings::ExportedSettings;
    static constexpr ozu::types::serid_t kId = 0xB0682B4D;
    static constexpr const char* kName = "qel::settings::ExportedSettings";
    static constexpr auto kFields = std::tuple{
        OZU_META_NAMED_FIELD(T, version, "Version"), OZU_META_NAMED_FIELD(T, appSettings, "AppSettings"),
        OZU_META_NAMED_FIELD(T, containerSettings, "ContainerSettings"),
        OZU_META_NAMED_FIELD(T, netSettings, "NetSettings"), OZU_META_NAMED_FIELD(T, tasks, "Tasks")};
};
