#pragma once

// Settings of the container scan task ("ContainerScan"): the common scan part, then which running
// containers and which images are scanned (by name mask) and what is done with infected ones.
// Defaults are those of a new task. A plain value; one thread at a time.

#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

struct ContainerScanSettings {
    ScanSettings scan;
    qel::types::ScanPriority::Type scanPriority = qel::types::ScanPriority::Normal;
    bool scanContainers = true;
    ozu::types::string8_t containerMask{"*"};
    bool scanImages = true;
    ozu::types::string8_t imageMask{"*"};
    bool deepScan = false;
    qel::types::ContainerScanAction::Type containerScanAction =
        qel::types::ContainerScanAction::StopContainerIfFailed;
    qel::types::ImageAction::Type imageAction = qel::types::ImageAction::Skip;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::ContainerScanSettings> {
    using T = qel::settings::ContainerScanSettings;
    static constexpr ozu::types::serid_t kId = 0xBF1EF25D;
    static constexpr const char* kName = "qel::settings::ContainerScanSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_BASE_PART(T, scan),
                   OZU_META_NAMED_FIELD(T, scanPriority, "ScanPriority"),
                   OZU_META_NAMED_FIELD(T, scanContainers, "ScanContainers"),
                   OZU_META_NAMED_FIELD(T, containerMask, "ContainerMask"),
                   OZU_META_NAMED_FIELD(T, scanImages, "ScanImages"),
                   OZU_META_NAMED_FIELD(T, imageMask, "ImageMask"),
                   OZU_META_NAMED_FIELD(T, deepScan, "DeepScan"),
                   OZU_META_NAMED_FIELD(T, containerScanAction, "ContainerScanAction"),
                   OZU_META_NAMED_FIELD(T, imageAction, "ImageAction")};
};
