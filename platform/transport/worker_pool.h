#pragma once
// The threads that a server's connections do their work on: a job goes to a thread of the pool that has
// nothing to do, or to a new one, and a thread whose job has ended waits for the next instead of ending,
// so that a new connection costs no new thread. A few idle threads are kept; Stop ends them all.
//
// Run may be called from any thread, a thread of the pool included. REQUIRES: Stop (or the destructor)
// only once no job runs any more, and not on a thread of the pool.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::transport {

class WorkerPool {
public:
    // Idle threads beyond keptIdle end.
    explicit WorkerPool(std::size_t keptIdle) noexcept : m_keptIdle(keptIdle) {}
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Throws what starting a thread throws; the job is then not run.
    void Run(std::function<void()> job);
    // Ends the idle threads and waits for every thread of the pool.
    void Stop() noexcept;

private:
    void Loop() noexcept;

    const std::size_t m_keptIdle;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_ended;  // threads that left their loop, joined by the next Run or Stop
};

}  // namespace platform::transport
