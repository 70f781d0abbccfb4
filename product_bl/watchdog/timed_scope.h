#pragma once
// qel::TimedScope watches a named stretch of the service's work for hangs. A watching thread wakes
// once a period; when a limit is set and more than the limit has passed since the scope was last
// entered, it traces an expiry line and starts measuring again. Nothing else happens on expiry: the
// line is there for whoever reads the trace after a hang. The owner enters the scope again whenever
// the watched work shows progress.
//
// Enter may be called from any thread; Stop and the destructor from the owner's thread, never from
// the watching thread. Every trace line begins with "TimedScope <name>: ".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"

namespace qel {

class TimedScope {
public:
    using Clock = std::chrono::steady_clock;
    // The clock the limit is measured on; tests give their own.
    using Now = Clock::time_point (*)();

    // Traces the first "Enter" and starts the watching thread. The tracer may be null.
    TimedScope(ozu::ITracer* tracer, std::string name, std::chrono::milliseconds period,
               std::optional<std::chrono::milliseconds> limit, Now now = &Clock::now);
    // Stops first, so that no watching thread outlives the scope.
    ~TimedScope();
    TimedScope(const TimedScope&) = delete;
    TimedScope& operator=(const TimedScope&) = delete;

    // Restarts the measured interval.
    void Enter();
    // Restarts the measured interval and limits it from now on.
    void Enter(std::chrono::milliseconds limit);
    // Ends and joins the watching thread; a second call returns at once. The scope may still be
    // entered afterwards, but nothing watches it.
    void Stop();

private:
    void Watch();
    void TraceEnter();
    void Trace(const char* text);

    ozu::objptr_t<ozu::ITracer> m_tracer;
    const std::string m_name;
    const Now m_now;
    std::mutex m_mutex;  // guards m_start and m_limit
    std::thread m_watcher;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    const std::chrono::milliseconds m_period;
    std::optional<std::chrono::milliseconds> m_limit;
    Clock::time_point m_start;
};

}  // namespace qel
