/*
 * Decides which kinds of storage a setting may name, with one predicate per scope. The two
 * on-access filters list what they refuse, so a kind added to FilesystemType would pass them; the
 * others list what they accept and would refuse it. ExcludesInfoFilter reuses the encryption
 * guard's exclusion rule, so a change there moves both.
 */
#include "qel_common/settings_validator/path_filters.h"

namespace qel::validators {

using qel::types::FilesystemName;
using qel::types::FilesystemType;

bool OasAreaTypeFilter(FilesystemType::Type type) noexcept {
    return type != FilesystemType::BootSectors && type != FilesystemType::Memory;
}

bool OasExclusionTypeFilter(FilesystemType::Type type) noexcept {
    return type != FilesystemType::Shared && type != FilesystemType::AllShared;
}

bool EncryptionGuardAreaTypeFilter(FilesystemType::Type type) noexcept {
    return type == FilesystemType::Local || type == FilesystemType::Shared ||
           type == FilesystemType::AllShared;
}

bool EncryptionGuardExclusionTypeFilter(FilesystemType::Type type) noexcept {
    return type == FilesystemType::Local || type == FilesystemType::Mounted ||
           type == FilesystemType::AllRemoteMounted;
}

bool ExcludesInfoFilter(const FilePathInfo& info) noexcept {
    return EncryptionGuardExclusionTypeFilter(info.type);
}

bool FimInfoFilter(const FilePathInfo& info) noexcept {
    switch (info.type) {
        // Only this kind depends on fsName; the kinds below pass whatever name came with them.
        case FilesystemType::Mounted:
            return info.fsName == FilesystemName::NFS || info.fsName == FilesystemName::SMB;
        case FilesystemType::Local:
        case FilesystemType::Shared:
        case FilesystemType::AllRemoteMounted:
        case FilesystemType::AllShared:
            return true;
        default:
            return false;
    }
}

}  // namespace qel::validators
