#pragma once

// Scan areas and exclusions of the scan, file-integrity and encryption-guard settings, and the scope
// that pairs their two lists. Plain values; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

using Masks = ozu::types::vector_t<ozu::types::string8_t>;

// One area a scan covers: a path (absolute, or a kind of storage such as "AllShared") and the file
// masks inside it.
struct ScanArea {
    ScanArea() : name(u"All objects"), path("/"), area_mask{ozu::types::string8_t("*")} {}

    ozu::types::string16_t name;
    bool use = true;
    ozu::types::string8_t path;
    Masks area_mask;
    uint32_t flags = 0;
};

// One area a scan leaves out.
struct ScanExclusion {
    ozu::types::string16_t description;
    ozu::types::string8_t path;
    Masks area_mask;
    bool use = false;
};

struct ScanScope {
    ozu::types::vector_t<ScanArea> areas;
    ozu::types::vector_t<ScanExclusion> exclusions;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::ScanArea> {
    using T = qel::settings::ScanArea;
    static constexpr ozu::types::serid_t kId = 0x2A6B3C01;
    static constexpr const char* kName = "qel::settings::ScanArea";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, name, "AreaDesc"), OZU_META_NAMED_FIELD(T, use, "UseScanArea"),
                   OZU_META_NAMED_FIELD(T, path, "Path"), OZU_META_NAMED_FIELD(T, area_mask, "AreaMask"),
                   OZU_META_NAMED_FIELD(T, flags, "AreaFlags")};
};

template <>
struct ozu::meta::Described<qel::settings::ScanExclusion> {
    using T = qel::settings::ScanExclusion;
    static constexpr ozu::types::serid_t kId = 0x2A6B3C02;
    static constexpr const char* kName = "qel::settings::ScanExclusion";
    static constexpr auto kFields = std::tuple{
        OZU_META_NAMED_FIELD(T, description, "AreaDesc"), OZU_META_NAMED_FIELD(T, path, "Path"),
        OZU_META_NAMED_FIELD(T, area_mask, "AreaMask"), OZU_META_NAMED_FIELD(T, use, "UseScanArea")};
};

// A base part of the settings that hold it: its two lists are fields of the holder.
template <>
struct ozu::meta::Described<qel::settings::ScanScope> {
    using T = qel::settings::ScanScope;
    static constexpr ozu::types::serid_t kId = 0x2A6B3C03;
    static constexpr const char* kName = "qel::settings::ScanScope";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, areas, "ScanScope"),
                                               OZU_META_NAMED_FIELD(T, exclusions, "ExcludedFromScanScope")};
};
