/*
 * Runs queued jobs on threads that start on demand and may leave again when idle. AddTask queues a
 * job and then starts a thread or wakes an idle one where that helps; each Worker takes jobs from
 * the front until the pool stops and the queue is empty. The queue, the thread lists and the
 * counters lie in one PoolState behind its mutex, which is released while a job runs. Pool and
 * workers share ownership of that state, because a worker whose own job releases the pool outlives
 * it.
 */
#include "platform/thread_pool/thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ozu/exceptions/manage_exception.h"

namespace platform {

struct PoolJob {
    ozu::objptr_t<ozu::IRunnable> task;
    void* context;
};

struct PoolState {
    ozu::ThreadPoolSettings settings;
    std::string name;
    ozu::objptr_t<ozu::ITracer> tracer;

    std::mutex mutex;
    std::condition_variable work;  // a job was queued or the pool is stopping
    std::condition_variable idle;  // a job ended or a thread left
    std::deque<PoolJob> queue;
    std::vector<std::thread> threads;
    // A thread cannot join itself, so its id waits here for a later AddTask. Its handle stays in
    // threads meanwhile, which is why the live count is threads.size() - finished.size().
    std::vector<std::thread::id> finished;  // threads that left on their own, to be joined
    uint32_t idleThreads = 0;
    uint32_t running = 0;
    bool stopping = false;
};

namespace {

thread_local PoolState* t_currentPool = nullptr;

void RunJob(PoolState& state, PoolJob& job) {
    try {
        job.task->Run(job.context);
    } catch (...) {
        ozu::ManageException(state.tracer.get(), "Exception in thread pool task: ");
    }
    // Released before Worker takes the lock again and lowers running, so a task's destructor does
    // not run under the lock and WaitTasks does not return while this reference is held.
    job.task.reset();
}

void JoinFinished(PoolState& state, std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> done;
    for (const std::thread::id id : state.finished) {
        auto it = std::find_if(state.threads.begin(), state.threads.end(),
                               [id](const std::thread& thread) { return thread.get_id() == id; });
        if (it != state.threads.end()) {
            done.push_back(std::move(*it));
            state.threads.erase(it);
        }
    }
    state.finished.clear();
    // The handles were moved out under the lock, so no two callers join the same thread. The joins
    // run without it to let others go on; the pool can change meanwhile, so the caller must read
    // its state afresh.
    lock.unlock();
    for (std::thread& thread : done) {
        thread.join();
    }
    lock.lock();
}

void Worker(std::shared_ptr<PoolState> state) {
    t_currentPool = state.get();
    // Linux refuses thread names longer than 15 characters plus the terminator.
    const std::string name = state->name.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    const auto idleTimeout = std::chrono::milliseconds(state->settings.idleTimeoutMs);
    std::unique_lock lock(state->mutex);
    for (;;) {
        while (state->queue.empty() && !state->stopping) {
            ++state->idleThreads;
            const bool woken = state->work.wait_for(lock, idleTimeout,
                                                    [&] { return !state->queue.empty() || state->stopping; });
            --state->idleThreads;
            // woken is false only when the time ran out with no job queued and no stop. With
            // minThreads 2, a third live thread leaves here, while one of the last two goes back
            // to waiting.
            if (!woken && state->threads.size() - state->finished.size() > state->settings.minThreads) {
                state->finished.push_back(std::this_thread::get_id());
                state->idle.notify_all();
                return;
            }
        }
        if (state->queue.empty()) {
            return;  // stopping and drained
        }
        PoolJob job = std::move(state->queue.front());
        state->queue.pop_front();
        ++state->running;
        lock.unlock();
        RunJob(*state, job);
        lock.lock();
        --state->running;
        if (state->running == 0 && state->queue.empty()) {
            state->idle.notify_all();
        }
    }
}

// The caller holds the lock. False when no thread could be made.
bool StartThread(const std::shared_ptr<PoolState>& state) {
    try {
        // The thread's own copy of state keeps it alive. The new thread blocks on the mutex until
        // AddTask lets go and then finds the job already queued, so it needs no notification.
        state->threads.emplace_back(Worker, state);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

ThreadPool::ThreadPool(const ozu::ThreadPoolSettings& settings, const char* name, ozu::ITracer* tracer)
    : m_state(std::make_shared<PoolState>()) {
    m_state->settings = settings;
    // The maximum is settled first because it bounds the minimum: 0 and 4 become 1 and 1. No
    // thread starts here; minThreads only limits how many may leave.
    m_state->settings.maxThreads = std::max<uint32_t>(settings.maxThreads, 1);
    m_state->settings.minThreads = std::min(settings.minThreads, m_state->settings.maxThreads);
    m_state->name = name != nullptr ? name : "ozu-pool";
    m_state->tracer = tracer;
}

ThreadPool::~ThreadPool() {
    std::deque<PoolJob> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        // Without this setting the workers run what is left in the queue before they end. Dropped
        // jobs are released after the lock is gone and the threads are joined.
        if (m_state->settings.dropPendingOnRelease) {
            dropped.swap(m_state->queue);
        }
        threads.swap(m_state->threads);
        m_state->work.notify_all();
    }
    for (std::thread& thread : threads) {
        // The last release may come from one of the pool's own jobs; that thread drains the rest
        // and ends by itself.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

result_t ThreadPool::AddTask(ozu::IRunnable* task, void* context) {
    if (task == nullptr) {
        return ozu::eInvalidArgument;
    }
    PoolState& state = *m_state;
    std::unique_lock lock(state.mutex);
    if (state.stopping) {
        return ozu::eInvalidState;
    }
    if (state.queue.size() >= state.settings.maxQueueLength) {
        return ozu::eInsufficientResources;
    }
    if (!state.finished.empty()) {
        JoinFinished(state, lock);
    }
    state.queue.push_back(PoolJob{ozu::objptr_t<ozu::IRunnable>(task), context});
    const size_t live = state.threads.size() - state.finished.size();
    // A notified thread counts as idle until it runs again, so the queue's length is compared:
    // with one idle thread and two jobs waiting, another thread is started.
    if (state.queue.size() > state.idleThreads && live < state.settings.maxThreads) {
        // After a failed start the job stays queued if a live thread can still take it. With none
        // it is taken back, and it is still the last one because the lock was held since the push.
        if (!StartThread(m_state) && live == 0) {
            PoolJob refused = std::move(state.queue.back());
            state.queue.pop_back();
            lock.unlock();
            return ozu::eInsufficientResources;
        }
    } else if (state.idleThreads > 0) {
        // A busy worker takes the task when it looks at the queue again: only an idle one is woken, and
        // it finds the lock free.
        lock.unlock();
        state.work.notify_one();
    }
    return ozu::sOk;
}

result_t ThreadPool::CancelTasks() {
    std::deque<PoolJob> dropped;
    std::lock_guard lock(m_state->mutex);
    // Running jobs are not interrupted. dropped is declared before the lock, so its tasks are
    // released only after the mutex is.
    dropped.swap(m_state->queue);
    if (m_state->running == 0) {
        m_state->idle.notify_all();
    }
    return ozu::sOk;
}

result_t ThreadPool::WaitTasks() {
    // A job that waited for its own pool would never see running reach 0, since it is counted
    // there itself.
    if (t_currentPool == m_state.get()) {
        return ozu::eInvalidState;
    }
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->queue.empty() && m_state->running == 0; });
    return ozu::sOk;
}

ThreadPoolFactory::ThreadPoolFactory(ozu::IServiceLocator* locator) {
    if (locator != nullptr) {
        ozu::GetInterface(locator, m_tracer.Ref());
    }
}

result_t ThreadPoolFactory::CreateThreadPool(const ozu::ThreadPoolSettings& settings, const char* name,
                                             ozu::IThreadPool** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        *out = new ozu::Object<ThreadPool, ozu::SimpleObjectFactory>(settings, name, m_tracer.get());
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot create thread pool: ");
    }
}

result_t CreateThreadPoolFactory(ozu::IServiceLocator* locator, ozu::IThreadPoolFactory** out) {
    ozu::objptr_t<ThreadPoolFactory> factory;
    const result_t result = ozu::CreateInstance(locator, factory.Ref());
    // Detach hands the reference to the caller; on failure *out is not written.
    if (OZU_SUCCEEDED(result)) {
        *out = factory.Detach();
    }
    return result;
}

}  // namespace platform
