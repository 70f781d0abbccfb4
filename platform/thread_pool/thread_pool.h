#pragma once
// The root thread-pool factory and its pools. A pool starts its runnables in the order they were
// added, on up to maxThreads threads made on demand; at its last release it runs the pending work
// (or drops it, as its settings say) and joins its threads. All operations may be called from any
// thread; a runnable that throws is traced and the pool goes on.

#include <memory>

#include "ozu/object/object.h"
#include "ozu/system/thread_pool.h"
#include "ozu/trace/trace.h"

namespace platform {

struct PoolState;

class ThreadPool : public ozu::object::Ifaces<ozu::IThreadPool> {
public:
    ThreadPool(const ozu::ThreadPoolSettings& settings, const char* name, ozu::ITracer* tracer);
    ~ThreadPool();

    result_t AddTask(ozu::IRunnable* task, void* context) override;
    result_t CancelTasks() override;
    result_t WaitTasks() override;
    using IThreadPool::AddTask;

private:
    std::shared_ptr<PoolState> m_state;  // shared with the threads, which may outlive the pool by a step
};

class ThreadPoolFactory : public ozu::object::Ifaces<ozu::IThreadPoolFactory> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Takes the locator's tracer for the pools' failure traces, when it has one.
    explicit ThreadPoolFactory(ozu::IServiceLocator* locator);

    result_t CreateThreadPool(const ozu::ThreadPoolSettings& settings, const char* name,
                              ozu::IThreadPool** out) override;

private:
    ozu::objptr_t<ozu::ITracer> m_tracer;
};

// A new factory with one reference.
result_t CreateThreadPoolFactory(ozu::IServiceLocator* locator, ozu::IThreadPoolFactory** out);

}  // namespace platform
