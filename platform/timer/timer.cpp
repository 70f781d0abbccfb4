/*
 * Runs armed actions on one thread, started by the first Arm. Timer passes its calls to TimerCore,
 * where one mutex guards a map with a schedule per action; Loop picks the earliest due time,
 * sleeps on the clock until then and runs the action with the lock released. Arm and Stop change
 * the state under that lock and wake the loop, which then chooses afresh. The thread shares
 * ownership of the core, so the core outlives a Timer destroyed from inside an action.
 */
#include "platform/timer/timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/trace/trace.h"

namespace platform {
namespace {

class SteadyTimerClock final : public TimerClock {
public:
    int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   int64_t deadlineMs) override {
        // No deadline gets the untimed wait, since kNever milliseconds would overflow when
        // converted to a finer clock unit.
        if (deadlineMs == kNever) {
            wake.wait(lock);
        } else {
            wake.wait_until(lock,
                            std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs)));
        }
    }
};

}  // namespace

std::shared_ptr<TimerClock> MakeSteadyTimerClock() {
    return std::make_shared<SteadyTimerClock>();
}

// The schedules and the timer thread's loop. References to actions are always dropped outside the
// lock, since an action's destructor may call the timer again.
class TimerCore {
public:
    TimerCore(std::shared_ptr<TimerClock> clock, ozu::objptr_t<ozu::ITracer> tracer)
        : m_clock(std::move(clock)), m_tracer(std::move(tracer)) {}

    result_t Arm(ozu::IRunnable* action, uint32_t delayMs, uint32_t periodMs) {
        if (action == nullptr) {
            return ozu::eInvalidArgument;
        }
        // Declared before the lock, so that the reference swapped out of an existing schedule is
        // dropped after the lock is released.
        ozu::objptr_t<ozu::IRunnable> held(action);
        std::lock_guard lock(m_mutex);
        // A run that was cancelled may not be armed again before it ends; otherwise the action
        // could still be scheduled when Cancel returns.
        if (m_running == action && m_runningCancelled) {
            return ozu::eInvalidState;
        }
        // Arming an action again overwrites its one schedule, so the delay counts anew from this
        // call.
        Schedule& schedule = m_schedules[action];
        schedule.action.swap(held);
        schedule.dueMs = m_clock->NowMs() + delayMs;
        schedule.periodMs = periodMs;
        m_wake.notify_all();
        return ozu::sOk;
    }

    // A one-shot action is no longer set once its run has begun, as Loop takes its schedule out
    // first; a periodic one stays set during its runs.
    result_t IsSet(ozu::IRunnable* action) {
        std::lock_guard lock(m_mutex);
        return m_schedules.count(action) != 0 ? ozu::sOk : ozu::sFalse;
    }

    result_t Cancel(ozu::IRunnable* action) {
        // Outlives the lock declared after it, so the schedule's reference is dropped with the
        // lock released.
        Schedules::node_type removed;
        std::unique_lock lock(m_mutex);
        removed = m_schedules.extract(action);
        bool found = !removed.empty();
        // The schedule of a running one-shot action is already gone from the map, so a run in
        // progress counts as found too.
        if (action != nullptr && m_running == action) {
            found = true;
            m_runningCancelled = true;
            // From inside its own run the action cannot wait for itself.
            if (std::this_thread::get_id() != m_loopThread) {
                m_runDone.wait(lock, [&] { return m_running != action; });
            }
        }
        return found ? ozu::sOk : ozu::sFalse;
    }

    ozu::ITracer* Tracer() const { return m_tracer.get(); }

    void Stop() {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }

    void Loop() {
        std::unique_lock lock(m_mutex);
        m_loopThread = std::this_thread::get_id();
        while (!m_stopping) {
            auto next = m_schedules.end();
            // The map is ordered by action pointer, not by time, so the earliest due schedule
            // takes a full scan.
            for (auto it = m_schedules.begin(); it != m_schedules.end(); ++it) {
                if (next == m_schedules.end() || it->second.dueMs < next->second.dueMs) {
                    next = it;
                }
            }
            if (next == m_schedules.end()) {
                m_clock->WaitUntil(lock, m_wake, TimerClock::kNever);
                continue;
            }
            const int64_t now = m_clock->NowMs();
            Schedule& due = next->second;
            if (due.dueMs > now) {
                m_clock->WaitUntil(lock, m_wake, due.dueMs);
                // The wait gave up the lock and the map may have changed, so the iterator and the
                // reference are not used again.
                continue;
            }
            ozu::objptr_t<ozu::IRunnable> action = due.action;
            Schedules::node_type done;
            int64_t nextDue = 0;
            if (due.periodMs == 0) {
                // Taken out before the run, so that the action can arm itself again from inside
                // Run.
                done = m_schedules.extract(next);
            } else {
                nextDue = NextTick(due.dueMs, due.periodMs, now);
                due.dueMs = nextDue;
            }
            // Kept after the reference is dropped, as a map key to look up and not to call
            // through.
            ozu::IRunnable* const ran = action.get();
            m_running = ran;
            m_runningCancelled = false;
            lock.unlock();
            try {
                action->Run(nullptr);
            } catch (...) {
                ozu::ManageException(m_tracer.get(), "Exception in timer action: ");
            }
            // This run's references go before m_running is cleared, so a Cancel waiting for the
            // run returns after they are dropped.
            done = Schedules::node_type();
            action.reset();
            lock.lock();
            m_running = nullptr;
            m_runDone.notify_all();
            // Ticks that passed while the action ran are skipped (one falling due just now is not),
            // unless it re-armed itself.
            auto rearmed = m_schedules.find(ran);
            // A due time still equal to nextDue means the schedule was not armed anew during the
            // run. Passing now - 1 keeps a tick due at this very moment: with nextDue 200, period
            // 50 and now 300 the result is 300, not 350.
            if (rearmed != m_schedules.end() && rearmed->second.periodMs != 0 &&
                rearmed->second.dueMs == nextDue) {
                rearmed->second.dueMs = NextTick(nextDue, rearmed->second.periodMs, m_clock->NowMs() - 1);
            }
        }
        // Actions still armed at the stop are dropped without being run, and outside the lock.
        Schedules left;
        left.swap(m_schedules);
        lock.unlock();
    }

private:
    // The first of the ticks due, due + period, ... that lies after now.
    static int64_t NextTick(int64_t due, uint32_t periodMs, int64_t now) {
        if (due > now) {
            return due;
        }
        // With due 100, period 50 and now 230 this gives 100 + (2 + 1) * 50 = 250; with now 200 it
        // also gives 250, as the result must lie after now.
        return due + ((now - due) / periodMs + 1) * static_cast<int64_t>(periodMs);
    }

    struct Schedule {
        ozu::objptr_t<ozu::IRunnable> action;
        int64_t dueMs = 0;
        uint32_t periodMs = 0;  // 0: once
    };
    using Schedules = std::map<ozu::IRunnable*, Schedule>;

    const std::shared_ptr<TimerClock> m_clock;
    const ozu::objptr_t<ozu::ITracer> m_tracer;
    std::mutex m_mutex;
    std::condition_variable m_wake;     // the schedules changed or the timer is stopping
    std::condition_variable m_runDone;  // a run has ended
    Schedules m_schedules;
    std::thread::id m_loopThread;
    ozu::IRunnable* m_running = nullptr;  // the action being run, if any
    bool m_runningCancelled = false;      // Cancel came during that run: it may not re-arm itself
    bool m_stopping = false;
};

namespace {

ozu::objptr_t<ozu::ITracer> TracerOf(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::ITracer> tracer;
    if (locator != nullptr) {
        ozu::GetInterface(locator, tracer.Ref());
    }
    return tracer;
}

}  // namespace

Timer::Timer(ozu::IServiceLocator* locator, std::shared_ptr<TimerClock> clock)
    : m_core(std::make_shared<TimerCore>(std::move(clock), TracerOf(locator))) {}

// Joining waits for a run in progress to end. When an action's run drops the last reference, this
// is the timer thread itself, which cannot join itself and is detached.
Timer::~Timer() {
    m_core->Stop();
    if (!m_thread.joinable()) {
        return;
    }
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

result_t Timer::Arm(ozu::IRunnable* action, uint32_t delayMs, uint32_t periodMs) {
    if (action == nullptr) {
        return ozu::eInvalidArgument;
    }
    {
        // The thread is started by the first action armed: a process that never arms one has none.
        std::lock_guard lock(m_threadMutex);
        if (!m_thread.joinable()) {
            try {
                // The thread may start before the action is scheduled: the loop then finds nothing
                // due and waits for Arm to wake it.
                m_thread = std::thread([core = m_core] { core->Loop(); });
            } catch (...) {
                return ozu::ManageException(m_core->Tracer(), "Cannot start the timer thread: ");
            }
        }
    }
    return m_core->Arm(action, delayMs, periodMs);
}

result_t Timer::Set(ozu::IRunnable* action, uint32_t delayMs) {
    return Arm(action, delayMs, 0);
}

result_t Timer::SetPeriodic(ozu::IRunnable* action, uint32_t periodMs) {
    return SetPeriodicAfter(action, periodMs, periodMs);
}

result_t Timer::SetPeriodicAfter(ozu::IRunnable* action, uint32_t delayMs, uint32_t periodMs) {
    // A period of 0 would be taken by Loop as a single run.
    if (periodMs == 0) {
        return ozu::eInvalidArgument;
    }
    return Arm(action, delayMs, periodMs);
}

result_t Timer::IsSet(ozu::IRunnable* action) {
    return m_core->IsSet(action);
}

result_t Timer::Cancel(ozu::IRunnable* action) {
    return m_core->Cancel(action);
}

result_t CreateTimer(ozu::IServiceLocator* locator, ozu::ITimer** out, std::shared_ptr<TimerClock> clock) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        *out = new ozu::Object<Timer, ozu::SimpleObjectFactory>(
            locator, clock ? std::move(clock) : MakeSteadyTimerClock());
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(locator, "Cannot create timer: ");
    }
}

}  // namespace platform
