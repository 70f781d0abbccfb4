#pragma once
// The trace part of the application settings that a program needs before its components run: where
// its trace files go, how detailed they are and how many are kept. A plain value; main owns it.

#include <cstdint>

#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel::loader {

struct TraceOptions {
    ozu::types::string16_t traceFolder = u"/var/log/orvanel/vorn/";
    types::TraceLevel::Type traceLevel = types::TraceLevel::None;
    std::uint32_t traceMaxFileCount = 5;
    std::uint64_t traceMaxFileSize = 500;  // MiB
};

}  // namespace qel::loader
