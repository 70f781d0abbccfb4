#pragma once

// Settings of the file integrity monitoring tasks: on access ("OAFIM") and on demand ("ODFIM", the
// on-access record with four more switches). Plain values; one thread at a time.

#include "ozu/meta/describe.h"
#include "qel_common/settings/scan_scope.h"

namespace qel::settings {

struct FIMSettings {
    ScanScope scope;
    bool useExcludeMasks = false;
    Masks excludeMasks;
    ozu::types::string16_t identifier;  // of the baseline the task keeps
};

struct OnDemandFIMSettings {
    FIMSettings fim;
    bool rebuildBaseline = false;
    bool trackDirectoryChanges = false;
    bool trackLastAccessTime = false;
    bool checkFileHash = false;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::FIMSettings> {
    using T = qel::settings::FIMSettings;
    static constexpr ozu::types::serid_t kId = 0x04780FD4;
    static constexpr const char* kName = "qel::settings::FIMSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_BASE_PART(T, scope), OZU_META_NAMED_FIELD(T, useExcludeMasks, "UseExcludeMasks"),
                   OZU_META_NAMED_FIELD(T, excludeMasks, "ExcludeMasks"),
                   OZU_META_NAMED_FIELD(T, identifier, "Identifier")};
};

template <>
struct ozu::meta::Described<qel::settings::OnDemandFIMSettings> {
    using T = qel::settings::OnDemandFIMSettings;
    static constexpr ozu::types::serid_t kId = 0x9CDB78C4;
    static constexpr const char* kName = "qel::settings::OnDemandFIMSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_BASE_PART(T, fim), OZU_META_NAMED_FIELD(T, rebuildBaseline, "RebuildBaseline"),
                   OZU_META_NAMED_FIELD(T, trackDirectoryChanges, "TrackDirectoryChanges"),
                   OZU_META_NAMED_FIELD(T, trackLastAccessTime, "TrackLastAccessTime"),
                   OZU_META_NAMED_FIELD(T, checkFileHash, "CheckFileHash")};
};
