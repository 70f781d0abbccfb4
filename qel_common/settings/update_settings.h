#pragma once

// Settings of the update task ("Update"): where updates come from (the common part every update
// kind shares), and what is done with application patches. Defaults are those of a new task. Plain
// values; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

// One custom update source: its web address and whether it is used.
struct UpdateSource {
    ozu::types::string8_t url;
    bool enabled = true;
};

struct CommonUpdateSettings {
    qel::types::UpdateSourceType::Type sourceType = qel::types::UpdateSourceType::UXServers;
    bool useUXServersWhenUnavailable = true;
    uint32_t connectionTimeout = 10;  // seconds
    ozu::types::vector_t<UpdateSource> customSources;
};

struct UpdateSettings {
    CommonUpdateSettings common;
    bool autoPatchDownload = false;
    qel::types::ApplicationUpdateMode::Type applicationUpdateMode =
        qel::types::ApplicationUpdateMode::DownloadOnly;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::UpdateSource> {
    using T = qel::settings::UpdateSource;
    static constexpr ozu::types::serid_t kId = 0x3C5A0009;
    static constexpr const char* kName = "qel::settings::UpdateSource";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, url, "Url"), OZU_META_NAMED_FIELD(T, enabled, "Enabled")};
};

// A base part of the update settings: its fields are fields of the holder.
template <>
struct ozu::meta::Described<qel::settings::CommonUpdateSettings> {
    using T = qel::settings::CommonUpdateSettings;
    static constexpr ozu::types::serid_t kId = 0x3C5A000A;
    static constexpr const char* kName = "qel::settings::CommonUpdateSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, sourceType, "SourceType"),
                   OZU_META_NAMED_FIELD(T, useUXServersWhenUnavailable, "UseUXServersWhenUnavailable"),
                   OZU_META_NAMED_FIELD(T, connectionTimeout, "ConnectionTimeout"),
                   OZU_META_NAMED_FIELD(T, customSources, "CustomSources")};
};

template <>
struct ozu::meta::Described<qel::settings::UpdateSettings> {
    using T = qel::settings::UpdateSettings;
    static constexpr ozu::types::serid_t kId = 0x5395021B;
    static constexpr const char* kName = "qel::settings::UpdateSettings";
    static constexpr auto kFields = std::tuple{
        OZU_META_BASE_PART(T, common), OZU_META_NAMED_FIELD(T, autoPatchDownload, "AutoPatchDownload"),
        OZU_META_NAMED_FIELD(T, applicationUpdateMode, "ApplicationUpdateMode")};
};
