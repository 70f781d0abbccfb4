#pragma once

// Settings of the inventory scan task ("InventoryScan"): which kinds of executable are listed, where,
// and whether the golden image category is made from them. Defaults are those of a new task. A plain
// value; one thread at a time.

#include <cstdint>

#include "ozu/meta/describe.h"
#include "qel_common/settings/scan_scope.h"

namespace qel::settings {

struct InventoryScanSettings {
    InventoryScanSettings() {
        ScanArea programs;
        programs.path = "/usr/bin";
        scope.areas.push_back(programs);
    }

    bool scanBinaries = true;
    bool scanScripts = true;
    bool scanAllExecutable = true;
    bool createGoldenImage = false;
    ScanScope scope;
    uint32_t value1 = 2;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::InventoryScanSettings> {
    using T = qel::settings::InventoryScanSettings;
    static constexpr ozu::types::serid_t kId = 0xB4FFB093;
    static constexpr const char* kName = "qel::settings::InventoryScanSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, scanBinaries, "ScanBinaries"),
                   OZU_META_NAMED_FIELD(T, scanScripts, "ScanScripts"),
                   OZU_META_NAMED_FIELD(T, scanAllExecutable, "ScanAllExecutable"),
                   OZU_META_NAMED_FIELD(T, createGoldenImage, "CreateGoldenImage"),
                   OZU_META_BASE_PART(T, scope),
                   OZU_META_NAMED_FIELD(T, value1, "Value1")};
};
