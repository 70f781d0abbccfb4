#pragma once

// The parsed form of a scan or exclusion path setting: an absolute path or a category of storage
// ("AllShared", "Mounted:NFS", ...), and the filters with which each validator says which
// categories its settings may use. Stateless; any thread may call these.

#include <functional>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/result_codes.h"

namespace qel {

// The narrow text of a path setting, compared byte by byte.
using NativePath = ozu::types::string8_t;

}  // namespace qel

namespace qel::types {

// The file-system qualifier after the colon of "Mounted:" and "Shared:".
using FilesystemName = RemoteFileSystemType;

}  // namespace qel::types

namespace qel::validators {

struct FilePathInfo {
    qel::types::FilesystemType::Type type = qel::types::FilesystemType::Invalid;
    qel::types::FilesystemName::Type fsName = qel::types::FilesystemName::Any;
    // The name after "Mounted:" when it is neither "NFS" nor "SMB".
    ozu::types::string8_t customFsName;
};

// True when the described category may be used in the setting being validated.
using FilesystemInfoFilter = std::function<bool(const FilePathInfo&)>;
using FilesystemTypeFilter = std::function<bool(qel::types::FilesystemType::Type)>;

// An info filter that asks `filter` about the type alone. Invoking it with `filter` empty throws
// std::bad_function_call.
FilesystemInfoFilter ToInfoFilter(FilesystemTypeFilter filter);

// Parse results other than 0 (rows of qel_common/types/result_codes.def); the path validator turns each
// into its own message.
using qel::ePathCategoryWithParameter;
using qel::ePathEmpty;
using qel::ePathNoFilesystemName;
using qel::ePathNotAbsolute;
using qel::ePathTooManyColons;
using qel::ePathUnknownFilesystemType;

// Parses `path` into `info`, writing only the fields that the text determines: `type` for a path or
// a category, `fsName` (and `customFsName`) for a qualified one. Reads no file system. 0 or one of
// the codes above; throws only std::bad_alloc.
result_t ParseFilePathInfo(const NativePath& path, FilePathInfo& info);

}  // namespace qel::validators
