#pragma once
// The clock the timer measures delays with, as a seam: the steady clock in the product, a clock that
// tests move by hand. Both calls come from the timer's threads with the timer's lock held.

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace platform {

class TimerClock {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

    virtual ~TimerClock() = default;
    // Milliseconds on a clock that never goes back.
    virtual int64_t NowMs() = 0;
    // Waits until wake is notified or the clock has reached deadlineMs (kNever: no deadline); may
    // return early, the caller looks again.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           int64_t deadlineMs) = 0;
};

std::shared_ptr<TimerClock> MakeSteadyTimerClock();

}  // namespace platform
