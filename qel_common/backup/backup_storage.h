#pragma once

// The backup storage of the platform, which keeps copies of the objects that the protection removed:
// the objects it holds, their query, removal and restore, and the settings it keeps them by. Records
// are plain values; implementations must accept calls from any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/types/enums.h"

namespace qel {

// The storage's id of one object; ids are never given twice.
using BackupId = std::uint64_t;
// A path as the storage's callers give it.
using Path = ozu::types::string16_t;

// One object kept in the backup storage.
struct BackupItem {
    BackupId objectId = 0;
    ozu::types::string16_t fileName;  // where the object was
    types::DangerLevel::Type dangerLevel{};
    types::DetectType::Type detectType{};
    ozu::types::string8_t detectName;
    bool compoundObject = false;
    ozu::datetime_t addTime = 0;  // 100-nanosecond units since 1601-01-01 UTC
    std::uint64_t fileSize = 0;
};

using BackupItems = ozu::types::vector_t<BackupItem>;

class IQelBackupManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x52125C7D);

    // The objects that match the filter, oldest first. Its conditions name "ObjectId" or a field of
    // BackupItem ("FileName", "AddTime", ...) with one of the operators ==, !=, <, <=, >, >=, like and
    // contains; anything else is eInvalidArgument.
    virtual result_t Query(const QueryFilter& filter, BackupItems& items) = 0;
    // Removes the objects that match (every object for a filter without conditions).
    virtual result_t Remove(const QueryFilter& filter) = 0;
    // Removes the listed objects; eNotFound when one of them was not there (the others are removed).
    virtual result_t RemoveByIds(const ozu::types::vector_t<unsigned long>& ids) = 0;
    // Writes a new file at path (its original place when path is empty) with the object's bytes, owner
    // and mode; no link on the way is followed. eNotFound for an unknown id, eAlreadyExists when the
    // target exists (a link included), ePathNotFound when a part of the path is missing or no
    // directory, eLinkRefused for a link in place of a directory, eReadOnlyFileSystem on a read-only
    // file system, eNoAbsoluteOriginalPath when the object has no absolute original path,
    // eInvalidArgument for a path that is not absolute or names no file.
    virtual result_t Restore(BackupId id, const Path& path) = 0;

protected:
    ~IQelBackupManager() = default;
};

class IQelBackupConfigurator : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x9EBC09FE);

    // The limits apply to the objects added from then on; a new folder after the next start.
    virtual result_t SetSettings(const settings::BackupSettings& settings) = 0;
    virtual result_t GetSettings(settings::BackupSettings& settings) = 0;

protected:
    ~IQelBackupConfigurator() = default;
};

}  // namespace qel
