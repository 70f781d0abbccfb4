#pragma once
// The timer's clock for tests: it moves only when the test (or an action) moves it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/timer/timer_clock.h"

namespace platform {

// A clock that moves only when the test (or an action) moves it.
class ManualClock final : public TimerClock {
public:
    int64_t NowMs() override { return m_now.load(); }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   int64_t deadlineMs) override {
        m_timerMutex.store(lock.mutex());
        m_timerWake.store(&wake);
        if (m_now.load() < deadlineMs) {
            wake.wait(lock);
        }
    }

    void Advance(int64_t ms) {
        m_now.fetch_add(ms);
        // Under the timer's lock, so that a timer about to wait cannot miss the change.
        if (std::mutex* mutex = m_timerMutex.load()) {
            std::lock_guard lock(*mutex);
            m_timerWake.load()->notify_all();
        }
    }

    // Only from inside an action's run, where the timer's lock is not held.
    void AdvanceFromRun(int64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<int64_t> m_now{0};
    std::atomic<std::mutex*> m_timerMutex{nullptr};
    std::atomic<std::condition_variable*> m_timerWake{nullptr};
};

}  // namespace platform
