#pragma once
// The root timer: one timer thread, started when the first action is armed, runs the armed actions
// when they fall due, one at a time. Each
// action has at most one schedule; the timer keeps a reference to it while it is armed or running.
// All operations may be called from any thread, also from inside an action's run; an action that
// throws is traced and keeps its schedule.

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "ozu/object/object.h"
#include "ozu/system/timer.h"
#include "platform/timer/timer_clock.h"

namespace platform {

class TimerCore;

class Timer : public ozu::object::Ifaces<ozu::ITimer> {
public:
    // Takes the locator's tracer for failure traces, when it has one.
    Timer(ozu::IServiceLocator* locator, std::shared_ptr<TimerClock> clock);
    ~Timer();

    result_t Set(ozu::IRunnable* action, uint32_t delayMs) override;
    result_t SetPeriodic(ozu::IRunnable* action, uint32_t periodMs) override;
    result_t SetPeriodicAfter(ozu::IRunnable* action, uint32_t delayMs, uint32_t periodMs) override;
    result_t IsSet(ozu::IRunnable* action) override;
    result_t Cancel(ozu::IRunnable* action) override;

private:
    result_t Arm(ozu::IRunnable* action, uint32_t delayMs, uint32_t periodMs);

    // Shared with the timer thread, which may outlive this object by one run when the last
    // reference goes from inside an action.
    std::shared_ptr<TimerCore> m_core;
    std::mutex m_threadMutex;  // guards the start of m_thread
    std::thread m_thread;
};

// A new timer with one reference, on the steady clock unless one is given.
result_t CreateTimer(ozu::IServiceLocator* locator, ozu::ITimer** out,
                     std::shared_ptr<TimerClock> clock = nullptr);

}  // namespace platform
