#pragma once
// Walks the files of a scan scope: every used area with an absolute path, recursively and without
// following symbolic links, keeping the regular files whose names match one of the area's masks and
// whose paths are not excluded. Areas named by a kind of
// storage rather than a path (such as "AllShared") are not walked here. One thread per walk.

#include <cstdint>
#include <functional>
#include <string>

#include "qel_common/settings/scan_scope.h"

namespace platform::task_manager {

// Called for each file of the scope; false ends the walk.
using ScopeVisitor = std::function<bool(const std::string& path)>;

struct WalkResult {
    std::uint32_t walkedAreas = 0;  // areas whose root could be read
    bool completed = true;          // false when the visitor ended the walk
};

WalkResult WalkScope(const qel::settings::ScanScope& scope, const ScopeVisitor& visit);

// True when the scope has an area that takes part in scanning.
bool HasUsedArea(const qel::settings::ScanScope& scope);

}  // namespace platform::task_manager
