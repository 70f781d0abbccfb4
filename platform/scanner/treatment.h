#pragma once
// What the engine does to a detected object, whichever of its scans found it: the threat the product is
// told of, the action the decider chooses out of those the scan offers, and a removal that keeps a copy
// of the object in the backup storage first and gives the copy up again when the removal fails. The
// observers hear of every step; the scan's statistic counts them.
//
// A Treatment lives as long as one call of its scan; one thread at a time uses it.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/scanner/scan_context.h"
#include "platform/scanner/threat_info.h"
#include "qel_common/task_manager/scan_task_statistic.h"

namespace platform::scanner {

// A detected object as the scan holds it.
struct DetectedObject {
    int fd;  // open on the object; it is read again from its start
    // Where the object's entry is removed from: directory (AT_FDCWD: entry is a path) and its name.
    int directory;
    const char* entry;
    const std::string& path;                 // as the trace and the backup storage tell it
    const ozu::types::string16_t& widePath;  // as the product is told it
    const struct stat& scanned;              // of fd when it was read
    const Signature& signature;
    std::optional<std::uint64_t> accessingProcess;  // the opener, for the on-access scan
};

// The threat of a detection and the action decided for it.
struct Detection {
    ozu::objptr_t<ThreatInfo> threat;
    threats_disinfect::Actions::Type action;
};

struct Treatment {
    const ScanContext& context;
    qel::ScanTaskStatistic& statistic;

    // Counts the detection, makes its threat (with the object's digests and where it can be reopened),
    // tells the observers of it and asks the decider to choose out of offered: fallback without a
    // decider or when it fails, whose outcome the trace line tells.
    Detection Detect(const DetectedObject& object, std::uint32_t offered,
                     threats_disinfect::Actions::Type fallback, const char* fallbackOutcome) const;

    // Keeps a copy of the object in the backup storage, then removes it while it is the object that was
    // scanned; when the copy cannot be kept, the object stays. Deleted once removed, Untreated otherwise,
    // with the threat's reason.
    antimalware::ThreatStatus::Type BackUpAndRemove(ThreatInfo& threat, const DetectedObject& object) const;
};

}  // namespace platform::scanner
