/*
 * Runs a watcher thread that wakes once a period and checks whether the time since the last Enter
 * has passed the limit. Enter and the watcher share the start time and the limit under one mutex;
 * Stop, also run by the destructor, wakes the thread and joins it.
 */
#include "product_bl/watchdog/timed_scope.h"

#include "component/watchdog/source/common/duration.h"
#include "ozu/exceptions/manage_exception.h"

namespace qel {

TimedScope::TimedScope(ozu::ITracer* tracer, std::string name, std::chrono::milliseconds period,
                       std::optional<std::chrono::milliseconds> limit, Now now)
    : m_tracer(tracer),
      m_name(std::move(name)),
      m_now(now),
      m_period(period),
      m_limit(limit),
      m_start(now()) {
    TraceEnter();
    // Started last, when all the fields that Watch reads are set.
    m_watcher = std::thread([this] { Watch(); });
}

TimedScope::~TimedScope() {
    Stop();
}

void TimedScope::Trace(const char* text) {
    OZU_TRACE(m_tracer.get(), ozu::eTraceDebug, "TimedScope " << m_name << ": " << text);
}

void TimedScope::TraceEnter() {
    Trace("Enter");
}

void TimedScope::Enter() {
    // Restarts the measured time and keeps the limit set earlier, if there is one.
    std::lock_guard lock(m_mutex);
    m_start = m_now();
    TraceEnter();
}

void TimedScope::Enter(std::chrono::milliseconds limit) {
    std::lock_guard lock(m_mutex);
    m_start = m_now();
    m_limit = limit;
    TraceEnter();
}

void TimedScope::Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (!m_watcher.joinable()) {
        return;
    }
    {
        // Set under the watcher's lock, so that a watcher about to wait cannot miss it.
        std::lock_guard lock(m_mutex);
        m_stop.store(true);
    }
    m_wake.notify_one();
    // The lock is released before joining, since the watcher must take it again to leave its wait.
    m_watcher.join();
}

void TimedScope::Watch() {
    try {
        Trace("Watching thread started");
        while (!m_stop.load()) {
            std::unique_lock lock(m_mutex);
            // The wait releases the mutex, so Enter can run meanwhile; the predicate keeps
            // spurious wake-ups from cutting the period short.
            m_wake.wait_until(lock, std::chrono::system_clock::now() + m_period,
                              [this] { return m_stop.load(); });
            if (!m_stop.load() && m_limit) {
                const Clock::time_point now = m_now();
                if (watchdog::IsExpired(m_start, now, m_limit->count())) {
                    // Counts the next limit from this moment, so one overrun is not reported again
                    // at every period.
                    m_start = now;
                    Trace("Expired. Raise SIGSEGV for coredumper and OS core dumps.");
                }
            }
        }
        Trace("Watching thread finished");
    } catch (...) {
        (void)ozu::ManageException(m_tracer.get(), nullptr);
    }
}

}  // namespace qel
