#pragma once
// Walks the files of a scan scope in one pass: every used area with an absolute path, depth first, each
// directory opened relative to its parent without following symbolic links, keeping the regular and
// special files (pipes, sockets, devices; never links) whose names match one of the area's masks and
// whose paths are not excluded. Nothing but directories is opened: a file is handed to the visitor with
// its open directory and its kind. An entry that cannot be opened or
// read is skipped with its branch and the walk goes on. Below an area's root the walk enters no pseudo
// file system (proc, sysfs, the device folder and the like) and no skipped tree. Areas named by a kind of
// storage rather than a path (such as "AllShared") are not walked here. One thread per walk.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/scanner/scanned_object.h"
#include "qel_common/settings/scan_scope.h"

namespace platform::task_manager {

// Called for each file of the scope with the share of the scope walked once that file is done (0 to 1);
// false ends the walk. The object is valid during the call only.
using ScopeVisitor = std::function<bool(const scanner::ScannedObject& file, double progress)>;

struct WalkOptions {
    // Directories never entered, wherever they are met (compared by device and inode).
    std::vector<std::string> skippedTrees;
};

struct UnopenedArea {
    std::string path;
    int error = 0;  // errno of the failed open
};

struct WalkResult {
    std::uint32_t walkedAreas = 0;       // areas whose root could be opened
    std::vector<UnopenedArea> unopened;  // used areas with an absolute path that could not be opened
    std::uint64_t unreadable = 0;        // folders left out because they could not be opened or read
    bool completed = true;               // false when the visitor ended the walk
};

WalkResult WalkScope(const qel::settings::ScanScope& scope, const ScopeVisitor& visit,
                     const WalkOptions& options = {});

// True when the scope has an area that takes part in scanning.
bool HasUsedArea(const qel::settings::ScanScope& scope);

}  // namespace platform::task_manager
