#pragma once
// The scanning engine's check of one object that its caller holds open, for the on-access scan: the
// same signature lists, matcher, decider, backup storage and observers as the engine's scans, applied to
// the content of the caller's descriptor, which is the file the opener is about to get (never reopened
// by its path, so no other file can take its place). The caller is told whether the access is allowed
// before anything is done to a detected object; the object is then handled by the decider's action:
// left (Block), or removed once a copy of it is in the backup storage (Delete). An object that cannot be
// read is allowed and counted as a scan error, reported as a processing error.
//
// One thread at a time uses a check; each scanning thread has its own.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/scanner/scan_observer.h"
#include "qel_common/task_manager/scan_task_statistic.h"

namespace platform::scanner {

// One object of the on-access scan.
struct CheckedObject {
    int fd;                     // open for reading; only read through it, at any offset
    const std::string& path;    // the path by which the opener reached it
    const struct stat& status;  // of fd
    std::uint64_t accessingProcess;
};

// What the caller does with a detection whose decided action leaves the object (Block).
enum class DetectionAccess {
    Deny,   // the access is refused
    Allow,  // the access goes on: the protection only tells of its detections
    Defer,  // no one waits (a file just written): a detection is left for its next open, untold
};

enum class CheckResult {
    Clean,       // read, nothing found
    Excluded,    // left out by the matcher, or nothing to read
    Unreadable,  // could not be read: allowed, reported
    Detected,    // a threat: see the answer given
};

// The answer to the opener, given once, before the decided action is applied: true allows the access.
using AccessAnswer = std::function<void(bool allowed)>;

class ObjectCheck {
public:
    virtual ~ObjectCheck() = default;
    // Checks the object and calls answer exactly once. The size limit in bytes (0: none) leaves larger
    // objects out unread.
    virtual CheckResult Check(const CheckedObject& object, std::uint64_t sizeLimit, DetectionAccess access,
                              const AccessAnswer& answer) = 0;
    // What the check has counted so far.
    virtual const qel::ScanTaskStatistic& Statistic() const = 0;
};

}  // namespace platform::scanner
