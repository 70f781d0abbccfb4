#pragma once

// Settings of the encryption guard task ("EncryptionGuard"), which also blocks the hosts that
// encrypt shared files. A plain value; one thread at a time.

#include <cstdint>

#include "ozu/meta/describe.h"
#include "qel_common/settings/scan_scope.h"

namespace qel::settings {

struct EncryptionGuardHostBlockerSettings {
    bool useExcludeMasks = false;
    Masks excludeMasks;
    ScanScope scope;
    bool useHostBlocker = true;
    uint32_t blockTime = 30;  // minutes
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::EncryptionGuardHostBlockerSettings> {
    using T = qel::settings::EncryptionGuardHostBlockerSettings;
    static constexpr ozu::types::serid_t kId = 0xF91D663F;
    static constexpr const char* kName = "qel::settings::EncryptionGuardHostBlockerSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, useExcludeMasks, "UseExcludeMasks"),
                   OZU_META_NAMED_FIELD(T, excludeMasks, "ExcludeMasks"), OZU_META_BASE_PART(T, scope),
                   OZU_META_NAMED_FIELD(T, useHostBlocker, "UseHostBlocker"),
                   OZU_META_NAMED_FIELD(T, blockTime, "BlockTime")};
};
