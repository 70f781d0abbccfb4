#pragma once

// Settings of the behaviour detection task ("BehaviorDetection"): the programs whose behaviour is not
// judged. Defaults are those of a new task. A plain value; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "qel_common/settings/trusted_program.h"

namespace qel::settings {

struct SystemWatcherSettings {
    ozu::types::vector_t<TrustedProgram> trustedPrograms;
    bool flag1 = false;
    uint32_t value1 = 0;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::SystemWatcherSettings> {
    using T = qel::settings::SystemWatcherSettings;
    static constexpr ozu::types::serid_t kId = 0x64C4501B;
    static constexpr const char* kName = "qel::settings::SystemWatcherSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, trustedPrograms, "TrustedPrograms"),
                   OZU_META_NAMED_FIELD(T, flag1, "Flag1"), OZU_META_NAMED_FIELD(T, value1, "Value1")};
};
