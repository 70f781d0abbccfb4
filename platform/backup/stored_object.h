#pragma once
// What the backup storage keeps of one object besides its bytes, and the text of its record file
// (doc/backup_storage.md). Plain values and stateless functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_common/backup/backup_storage.h"

namespace platform::backup {

struct StoredObject {
    qel::BackupItem item;  // fileName is the original path as the product shows it
    std::string path;      // the original path as the file system names it, byte for byte
    std::uint32_t ownerUid = 0;
    std::uint32_t ownerGid = 0;
    std::uint32_t mode = 0;  // the permission bits of the original file
};

// The record file's text: one "Name=value" line a field.
std::string RecordText(const StoredObject& object);
// The object of a record file's text; nothing for text that is not such a record.
std::optional<StoredObject> ParseRecord(std::string_view text);

}  // namespace platform::backup
