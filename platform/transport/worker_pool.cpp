/*
 * Runs jobs on threads that are reused, up to a limit of idle ones. Run queues a job for an idle
 * thread or starts another, and Loop takes jobs until enough threads are idle or the pool stops. A
 * thread cannot join itself, so one that ends early leaves its id for a later Run, or its handle
 * for Stop, to join.
 */
#include "platform/transport/worker_pool.h"

#include <algorithm>

namespace platform::transport {

void WorkerPool::Run(std::function<void()> job) {
    std::vector<std::thread> finished;  // joined after the lock
    bool wake = false;  // an idle thread, told after the lock so that it does not wait for the lock
    {
        std::lock_guard lock(m_mutex);
        for (const std::thread::id ended : m_ended) {
            const auto found =
                std::find_if(m_threads.begin(), m_threads.end(),
                             [&](const std::thread& thread) { return thread.get_id() == ended; });
            if (found != m_threads.end()) {
                finished.push_back(std::move(*found));
                m_threads.erase(found);
            }
        }
        m_ended.clear();
        // Queued jobs already claim waiting threads: with one idle and one job queued, 1 > 1 fails
        // and a new thread starts.
        if (m_idle > m_jobs.size()) {
            m_jobs.push_back(std::move(job));
            wake = true;
        } else {
            // Started before the job is queued, so a failed start leaves no job behind.
            m_threads.emplace_back(&WorkerPool::Loop, this);
            m_jobs.push_back(std::move(job));
        }
    }
    if (wake) {
        m_wake.notify_one();
    }
    for (auto& thread : finished) {
        thread.join();
    }
}

void WorkerPool::Loop() noexcept {
    std::unique_lock lock(m_mutex);
    while (true) {
        // Tested before m_stopping, so jobs queued when Stop is called still run.
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job holds goes before the thread waits again
            lock.lock();
            continue;
        }
        if (m_stopping || m_idle >= m_keptIdle) {
            break;
        }
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
    }
    if (!m_stopping) {
        m_ended.push_back(std::this_thread::get_id());
    }
}

void WorkerPool::Stop() noexcept {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
        m_ended.clear();
        m_wake.notify_all();
    }
    // Joined without the lock, which the threads need to leave their wait.
    for (auto& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

}  // namespace platform::transport
