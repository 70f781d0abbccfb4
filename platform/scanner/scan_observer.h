#pragma once
// What a scan tells as it goes, for the components that turn it into the product's notifications (the
// threat processing events, the per-object scan messages): each object it starts and finishes, and for
// each threat its detection, every action applied with its result and the end of its processing. Called
// on the scanning thread, from several scans at once; an observer keeps the call short and throws nothing.

#include <cstdint>
#include <string>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "platform/scanner/scanned_object.h"
#include "qel_common/antimalware/treat_action.h"

namespace platform::scanner {

class ThreatInfo;

// The run an object belongs to.
struct ScanRunInfo {
    std::uint32_t taskId = 0;  // the platform's id of the scanning task
    ozu::types::string16_t taskName;
};

// How the engine left an object.
enum class ObjectResult {
    Clean,        // read, nothing found
    Excluded,     // left out before it was read
    Unprocessed,  // could not be read
    Detected,     // a threat was found; the threat's own notifications tell the rest
};

class ScanObserver {
public:
    virtual ~ScanObserver() = default;

    virtual void ObjectStarted(const ScanRunInfo& /*run*/, const ScannedObject& /*object*/) {}
    virtual void ObjectDone(const ScanRunInfo& /*run*/, const ScannedObject& /*object*/,
                            ObjectResult /*result*/) {}
    virtual void ThreatDetected(const ScanRunInfo& /*run*/, ThreatInfo& /*threat*/) {}
    // action is one engine action; result below 0 when applying it failed.
    virtual void ThreatAction(const ScanRunInfo& /*run*/, ThreatInfo& /*threat*/,
                              threats_disinfect::Actions::Type /*action*/, result_t /*result*/) {}
    virtual void ThreatFinished(const ScanRunInfo& /*run*/, ThreatInfo& /*threat*/,
                                antimalware::ThreatStatus::Type /*status*/) {}
};

}  // namespace platform::scanner
