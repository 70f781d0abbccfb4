#pragma once

// Which kinds of storage each validator lets its path settings name: the file-system type filters
// of the on-access and encryption-guard scopes, and the info filters of the application's
// exclusions and of the file-integrity and inventory scopes. Each is a plain function, usable as a
// FilesystemTypeFilter or FilesystemInfoFilter; stateless, any thread may call them.

#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/types/enums.h"

namespace qel::validators {

// On-access scan areas and trusted-program scopes: everything but boot sectors and memory.
bool OasAreaTypeFilter(qel::types::FilesystemType::Type type) noexcept;
// On-access exclusions: everything but shared directories.
bool OasExclusionTypeFilter(qel::types::FilesystemType::Type type) noexcept;
// Encryption guard areas: local paths and shared directories, which are what it guards.
bool EncryptionGuardAreaTypeFilter(qel::types::FilesystemType::Type type) noexcept;
// Encryption guard exclusions: local paths and mounted file systems.
bool EncryptionGuardExclusionTypeFilter(qel::types::FilesystemType::Type type) noexcept;
// The application's excluded mount points and programs excluded from memory scans: local paths
// and mounted file systems of any name.
bool ExcludesInfoFilter(const FilePathInfo& info) noexcept;
// File-integrity monitoring and inventory scan areas and exclusions: local paths, shared
// directories and all remote mounts, and mounts of one protocol only when it is NFS or SMB.
bool FimInfoFilter(const FilePathInfo& info) noexcept;

}  // namespace qel::validators
