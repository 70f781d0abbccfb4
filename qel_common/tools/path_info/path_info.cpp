/*
 * Sorts a path setting by its text alone, trying the forms in a fixed order: absolute path, whole
 * keyword, then a kind and a name around one colon. The order decides both the result and the
 * error code. The type is stored before the name is checked, so `info` may be partly filled after
 * a failure.
 */
#include "qel_common/tools/path_info/path_info.h"

#include <string_view>
#include <utility>

namespace qel::validators {
namespace {

using qel::types::FilesystemName;
using qel::types::FilesystemType;

struct Category {
    std::string_view keyword;
    FilesystemType::Type type;
};

constexpr Category kWholeCategories[] = {
    {"AllRemoteMounted", FilesystemType::AllRemoteMounted},
    {"AllShared", FilesystemType::AllShared},
    {"BootSectors", FilesystemType::BootSectors},
    {"Memory", FilesystemType::Memory},
};

}  // namespace

// The returned filter tests as non-empty even when it wraps an empty one.
FilesystemInfoFilter ToInfoFilter(FilesystemTypeFilter filter) {
    return [filter = std::move(filter)](const FilePathInfo& info) { return filter(info.type); };
}

result_t ParseFilePathInfo(const NativePath& path, FilePathInfo& info) {
    const std::string_view text = path;
    if (text.empty()) {
        return ePathEmpty;
    }
    // Tested before any colon, so "/a:b" is a plain local path.
    if (text.front() == '/') {
        info.type = FilesystemType::Local;
        return ozu::sOk;
    }
    for (const auto& category : kWholeCategories) {
        if (text == category.keyword) {
            info.type = category.type;
            return ozu::sOk;
        }
    }

    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return ePathNotAbsolute;
    }
    // Comes before the kind is looked at, so "x:y:z" gets this code too.
    if (text.find(':', colon + 1) != std::string_view::npos) {
        return ePathTooManyColons;
    }
    const std::string_view kind = text.substr(0, colon);
    const std::string_view name = text.substr(colon + 1);

    if (kind == "Shared") {
        info.type = FilesystemType::Shared;
    } else if (kind == "Mounted") {
        info.type = FilesystemType::Mounted;
    } else if (kind == "AllRemoteMounted" || kind == "AllShared") {
        return ePathCategoryWithParameter;
    } else {
        return ePathUnknownFilesystemType;
    }

    if (name.empty()) {
        return ePathNoFilesystemName;
    }
    if (name == "NFS") {
        info.fsName = FilesystemName::NFS;
        return ozu::sOk;
    }
    if (name == "SMB") {
        info.fsName = FilesystemName::SMB;
        return ozu::sOk;
    }
    // Only "Mounted" takes other names: "Mounted:nfs" is custom, as case counts, while
    // "Shared:nfs" is refused.
    if (info.type != FilesystemType::Mounted) {
        return ePathUnknownFilesystemType;
    }
    // Copied first, so fsName is not yet Custom if the allocation throws.
    info.customFsName = ozu::types::string8_t(name);
    info.fsName = FilesystemName::Custom;
    return ozu::sOk;
}

}  // namespace qel::validators
