#pragma once

// Settings of the backup of processed objects ("Backup"): how long and how much is kept (the part a
// policy carries alone) and where. Defaults are those of a new task. Plain values; one thread at a
// time.

#include <cstdint>

#include "install/install_paths.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

struct BackupSettingsBase {
    uint32_t daysToLive = 90;      // 0: kept for ever
    uint32_t backupSizeLimit = 0;  // megabytes, 0: no limit
};

struct BackupSettings {
    BackupSettingsBase base;
    ozu::types::string16_t backupFolder{install::Join<char16_t>(install::kBackupDirectory).text};
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::BackupSettingsBase> {
    using T = qel::settings::BackupSettingsBase;
    static constexpr ozu::types::serid_t kId = 0xEBE55E20;
    static constexpr const char* kName = "qel::settings::BackupSettingsBase";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, daysToLive, "DaysToLive"),
                                               OZU_META_NAMED_FIELD(T, backupSizeLimit, "BackupSizeLimit")};
};

template <>
struct ozu::meta::Described<qel::settings::BackupSettings> {
    using T = qel::settings::BackupSettings;
    static constexpr ozu::types::serid_t kId = 0xA6D936E3;
    static constexpr const char* kName = "qel::settings::BackupSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_BASE_PART(T, base), OZU_META_NAMED_FIELD(T, backupFolder, "BackupFolder")};
};
