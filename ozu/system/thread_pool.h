#pragma once
// Thread pools of the platform: a pool runs the runnables added to it on its own threads, starting
// them in the order they were added. All operations may be called from any thread.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"

namespace ozu {

// How a pool runs its work; the values are passed through unchanged by the components that create
// pools.
struct ThreadPoolSettings {
    uint32_t minThreads = 0;               // threads kept even when idle
    uint32_t maxThreads = 1;               // threads running at most; 1 runs the work one at a time
    uint32_t maxQueueLength = 0xFFFFFFFF;  // runnables waiting at most; AddTask refuses beyond
    uint32_t idleTimeoutMs = 5000;         // an idle thread above minThreads ends after this long
    bool dropPendingOnRelease = false;     // false: the last release runs the pending work first
};

class IThreadPool : public IObject {
public:
    OZU_DECLARE_IID(0x4E9A21C6);

    // Queues task->Run(context) with a reference to the task, released after the run. 0x8000006C
    // when the queue is full, 0x8000006A once the pool is being released.
    virtual result_t AddTask(IRunnable* task, void* context) = 0;
    // Drops the runnables not yet started; the running ones go on.
    virtual result_t CancelTasks() = 0;
    // Returns when no runnable is running or waiting. 0x8000006A when called from a pool thread,
    // which would wait for itself.
    virtual result_t WaitTasks() = 0;

    result_t AddTask(const objptr_t<IRunnable>& task, void* context) { return AddTask(task.get(), context); }

protected:
    ~IThreadPool() = default;
};

class IThreadPoolFactory : public IObject {
public:
    OZU_DECLARE_IID(0xFE5341D4);

    // A new pool; name (null: "ozu-pool") names its threads for debuggers and /proc.
    virtual result_t CreateThreadPool(const ThreadPoolSettings& settings, const char* name,
                                      IThreadPool** out) = 0;

protected:
    ~IThreadPoolFactory() = default;
};

}  // namespace ozu
