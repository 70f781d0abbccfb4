#include "platform/task_manager/scope_walker.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform::task_manager {
namespace {

namespace fs = std::filesystem;
using qel::settings::Masks;
using qel::settings::ScanScope;

bool Matches(const Masks& masks, const std::string& name) {
    return std::any_of(masks.begin(), masks.end(), [&](const auto& mask) {
        return ::fnmatch(std::string(mask.view()).c_str(), name.c_str(), 0) == 0;
    });
}

// True when path is folder itself or lies below it.
bool IsWithin(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

bool IsExcluded(const ScanScope& scope, const std::string& path, const std::string& name) {
    return std::any_of(scope.exclusions.begin(), scope.exclusions.end(), [&](const auto& exclusion) {
        return exclusion.use && !exclusion.path.empty() &&
               IsWithin(path, std::string(exclusion.path.view())) &&
               (exclusion.area_mask.empty() || Matches(exclusion.area_mask, name));
    });
}

}  // namespace

bool HasUsedArea(const ScanScope& scope) {
    return std::any_of(scope.areas.begin(), scope.areas.end(), [](const auto& area) { return area.use; });
}

WalkResult WalkScope(const ScanScope& scope, const ScopeVisitor& visit) {
    WalkResult result;
    for (const auto& area : scope.areas) {
        const std::string root(area.path.view());
        if (!area.use || root.empty() || root.front() != '/') {
            continue;
        }
        std::error_code error;
        if (fs::is_regular_file(fs::symlink_status(root, error))) {
            ++result.walkedAreas;
            const std::string name = fs::path(root).filename().string();
            if (!IsExcluded(scope, root, name) && Matches(area.area_mask, name) && !visit(root)) {
                result.completed = false;
                return result;
            }
            continue;
        }
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        if (error) {
            continue;
        }
        ++result.walkedAreas;
        for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
            if (error) {
                break;  // an unreadable branch ends this area's walk, not the task
            }
            const std::string path = it->path().string();
            const std::string name = it->path().filename().string();
            const bool directory = it->is_directory(error) && !it->is_symlink(error);
            if (IsExcluded(scope, path, name)) {
                if (directory) {
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (directory || !it->is_regular_file(error) || it->is_symlink(error) ||
                !Matches(area.area_mask, name)) {
                continue;
            }
            if (!visit(path)) {
                result.completed = false;
                return result;
            }
        }
    }
    return result;
}

}  // namespace platform::task_manager
