#pragma once

// The settings of the platform's object scanner, a service of the service manager (IServiceManager) under
// its class id. A plain value; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"

namespace antimalware::object_scanner {

inline constexpr uint32_t eCLSID = 0x8520A03D;

struct ObjectScannerSettings {
    // qel::types::DetectType codes whose detections the scanner does not report.
    ozu::types::vector_t<uint32_t> skippedDetectTypes;
    // Objects larger than this many bytes are not scanned; 0: no limit.
    uint64_t maxObjectSize = 0;
};

}  // namespace antimalware::object_scanner

template <>
struct ozu::meta::Described<antimalware::object_scanner::ObjectScannerSettings> {
    using T = antimalware::object_scanner::ObjectScannerSettings;
    static constexpr ozu::types::serid_t kId = 0x6F797687;
    static constexpr const char* kName = "antimalware::object_scanner::ObjectScannerSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(T, skippedDetectTypes), OZU_META_FIELD(T, maxObjectSize)};
};
