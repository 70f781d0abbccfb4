#pragma once

// Settings of the removable drives scan task ("RDS"): how removable and optical drives are scanned
// when they are connected. Defaults are those of a new task (no scan). A plain value; one thread at a
// time.

#include "ozu/meta/describe.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

struct RdmSettings {
    qel::types::RemovableDriveScanMode::Type scanRemovableDrives = qel::types::RemovableDriveScanMode::NoScan;
    qel::types::RemovableDriveScanMode::Type scanOpticalDrives = qel::types::RemovableDriveScanMode::NoScan;
    bool flag1 = false;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::RdmSettings> {
    using T = qel::settings::RdmSettings;
    static constexpr ozu::types::serid_t kId = 0x24D7875B;
    static constexpr const char* kName = "qel::settings::RdmSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, scanRemovableDrives, "ScanRemovableDrives"),
                   OZU_META_NAMED_FIELD(T, scanOpticalDrives, "ScanOpticalDrives"),
                   OZU_META_NAMED_FIELD(T, flag1, "Flag1")};
};
