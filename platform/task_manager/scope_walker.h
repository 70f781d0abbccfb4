#pragma once
// Walks the files of a scan scope in one pass: every used area with an absolute path, depth first, each
// directory opened relative to its parent without following symbolic links, keeping the regular and
// special files (pipes, sockets, devices; never links) whose names match one of the area's masks and
// whose paths are not excluded. Nothing but directories is opened: a file is handed to the visitor with
// its open directory and its kind. An entry that cannot be opened or read is skipped with its branch and
// the walk goes on. Below an area's root the walk enters no pseudo file system (proc, sysfs, the device
// folder and the like), no skipped tree and no directory deeper than kMaxWalkDepth levels. Areas named by
// a kind of storage rather than a path (such as "AllShared") are not walked here. One thread per walk.
//
// An area's own path is resolved one component at a time from the root directory, by descriptors. A
// symbolic link on it is followed only when nobody but root or the walk's own user (its file-system
// identity) could have put it there: the link and the directory holding it are theirs, and that
// directory is writable by nobody else or is sticky. An area whose path leads through any other link
// is not walked (error ELOOP). Memory grows linearly with the
// depth of the walk and with the entries of the directories open on its way.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/scanner/scanned_object.h"
#include "qel_common/settings/scan_scope.h"

namespace platform::task_manager {

// Levels below an area's root that a walk enters; the deeper folders are left out and counted.
inline constexpr std::size_t kMaxWalkDepth = 4096;

// Called for each file of the scope with the share of the scope walked once that file is done (0 to 1);
// false ends the walk. The object is valid during the call only.
using ScopeVisitor = std::function<bool(const scanner::ScannedObject& file, double progress)>;

struct WalkOptions {
    // Directories never entered, wherever they are met (compared by device and inode).
    std::vector<std::string> skippedTrees;
    std::size_t maxDepth = kMaxWalkDepth;
};

struct UnopenedArea {
    std::string path;
    int error = 0;  // errno of the failed open; ELOOP for a link that is not followed
};

struct WalkResult {
    std::uint32_t walkedAreas = 0;       // areas whose root could be opened
    std::vector<UnopenedArea> unopened;  // used areas with an absolute path that could not be opened
    // Folders left out because they could not be opened or read, or lay too deep (those counted in
    // tooDeep too).
    std::uint64_t unreadable = 0;
    std::uint64_t tooDeep = 0;
    bool completed = true;  // false when the visitor ended the walk
};

WalkResult WalkScope(const qel::settings::ScanScope& scope, const ScopeVisitor& visit,
                     const WalkOptions& options = {});

// True when the scope has an area that takes part in scanning.
bool HasUsedArea(const qel::settings::ScanScope& scope);

}  // namespace platform::task_manager
