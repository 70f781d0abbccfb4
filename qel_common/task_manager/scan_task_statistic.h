#pragma once

// The statistics of one run of a scanning task, as the task manager hands them out in a described
// holder. A plain value; one thread at a time.

#include <cstdint>
#include <tuple>

#include "ozu/meta/describe.h"

namespace qel {

struct ScanTaskStatistic {
    std::int64_t scannedObjects = 0;
    std::int64_t detectedObjects = 0;
    std::int64_t infectedAndOtherObjects = 0;
    std::int64_t reservedCounter = 0;  // carried, not shown
    std::int64_t disinfectedObjects = 0;
    std::int64_t movedToBackupObjects = 0;
    std::int64_t removedObjects = 0;
    std::int64_t notDisinfectedObjects = 0;
    std::int64_t scanErrors = 0;  // objects that could not be read
    std::int64_t passwordProtectedObjects = 0;
    std::int64_t skippedObjects = 0;
};

}  // namespace qel

template <>
struct ozu::meta::Described<qel::ScanTaskStatistic> {
    using T = qel::ScanTaskStatistic;
    static constexpr ozu::types::serid_t kId = 0xD68120ED;
    static constexpr const char* kName = "qel::ScanTaskStatistic";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, scannedObjects),
                                               OZU_META_FIELD(T, detectedObjects),
                                               OZU_META_FIELD(T, infectedAndOtherObjects),
                                               OZU_META_FIELD(T, reservedCounter),
                                               OZU_META_FIELD(T, disinfectedObjects),
                                               OZU_META_FIELD(T, movedToBackupObjects),
                                               OZU_META_FIELD(T, removedObjects),
                                               OZU_META_FIELD(T, notDisinfectedObjects),
                                               OZU_META_FIELD(T, scanErrors),
                                               OZU_META_FIELD(T, passwordProtectedObjects),
                                               OZU_META_FIELD(T, skippedObjects)};
};
