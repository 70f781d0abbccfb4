#pragma once
// The platform timer: runs actions (ozu::IRunnable) once after a delay or every period on a timer
// thread. Every operation may be called from any thread, including from inside an action's own run
// (to re-arm or cancel it). The timer holds a reference to an action while it is armed or running.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"

namespace ozu {

class ITimer : public IObject {
public:
    OZU_DECLARE_IID(0xCCD50778);

    // One run of action->Run(nullptr) once delayMs have passed. An action has at most one schedule:
    // arming it again replaces the one it had.
    virtual result_t Set(IRunnable* action, uint32_t delayMs) = 0;
    // A run every periodMs (the first one periodMs from now) until cancelled. Runs keep to the
    // period however long each takes; a run that overlaps later ticks skips them.
    virtual result_t SetPeriodic(IRunnable* action, uint32_t periodMs) = 0;
    // As SetPeriodic, with the first run delayMs from now.
    virtual result_t SetPeriodicAfter(IRunnable* action, uint32_t delayMs, uint32_t periodMs) = 0;
    // sOk when the action is armed, sFalse when it is not.
    virtual result_t IsSet(IRunnable* action) = 0;
    // Disarms the action and, when it is running on another thread, waits for that run to end: no
    // further run follows once Cancel returns (a re-arm from inside the run being cancelled is
    // refused). sFalse when the action was neither armed nor running.
    virtual result_t Cancel(IRunnable* action) = 0;

protected:
    ~ITimer() = default;
};

}  // namespace ozu
