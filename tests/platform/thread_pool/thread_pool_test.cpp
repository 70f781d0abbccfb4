#include "platform/thread_pool/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ozu/object/runnable.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/support/fake_locator.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Counts finished jobs and lets the test wait for a number of them.
class Done {
public:
    void Add() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_count >= count; });
    }
    int Count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Holds tasks until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class ThreadPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_locator.Offer<ozu::ITracer>(&m_tracer);  // to see what the pools trace
        ASSERT_EQ(CreateThreadPoolFactory(&m_locator, m_factory.Ref()), ozu::sOk);
    }

    ozu::objptr_t<ozu::IThreadPool> Pool(ozu::ThreadPoolSettings settings = {}) {
        ozu::objptr_t<ozu::IThreadPool> pool;
        EXPECT_EQ(m_factory->CreateThreadPool(settings, "test-pool", pool.Ref()), ozu::sOk);
        return pool;
    }

    ozu::RecordingTracer m_tracer;
    vorn_test::FakeLocator m_locator;
    ozu::objptr_t<ozu::IThreadPoolFactory> m_factory;
};

TEST_F(ThreadPoolTest, RunsTasksInTheOrderAdded) {
    ozu::objptr_t<ozu::IThreadPool> pool = Pool();
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&order, i] { order.push_back(i); }), nullptr), ozu::sOk);
    }
    ASSERT_EQ(pool->WaitTasks(), ozu::sOk);
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(order, expected);
}

TEST_F(ThreadPoolTest, LastReleaseRunsThePendingTasks) {
    ozu::objptr_t<ozu::IThreadPool> pool = Pool();
    std::atomic<int> runs{0};
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&runs] { ++runs; }), nullptr), ozu::sOk);
    }
    pool.reset();
    EXPECT_EQ(runs.load(), 50);
}

TEST_F(ThreadPoolTest, CancelDropsThePendingTasksOnly) {
    Done started;
    Gate gate;
    std::atomic<int> runs{0};
    ozu::objptr_t<ozu::IThreadPool> pool = Pool();
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&] {
                                started.Add();
                                gate.Wait();
                                ++runs;
                            }),
                            nullptr),
              ozu::sOk);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&runs, token] { ++runs; }), nullptr), ozu::sOk);
    }
    token.reset();
    ASSERT_TRUE(started.WaitFor(1));
    ASSERT_EQ(pool->CancelTasks(), ozu::sOk);
    EXPECT_TRUE(watch.expired());  // the dropped runnables are released
    gate.Open();
    ASSERT_EQ(pool->WaitTasks(), ozu::sOk);
    EXPECT_EQ(runs.load(), 1);
}

// The last reference goes from inside one of the pool's own tasks: the pool neither hangs nor loses
// what its settings say to keep. Its last thread then ends on its own, after the test, so the pools
// here get no tracer that lives on the test's stack.
TEST_F(ThreadPoolTest, LastReleaseFromInsideATaskDrainsOrDropsAsSet) {
    ozu::objptr_t<ozu::IThreadPoolFactory> factory;
    ASSERT_EQ(CreateThreadPoolFactory(nullptr, factory.Ref()), ozu::sOk);
    for (const bool drop : {false, true}) {
        ozu::ThreadPoolSettings settings;
        settings.dropPendingOnRelease = drop;
        Gate gate;
        Done released, done;
        ozu::objptr_t<ozu::IThreadPool> pool;
        ASSERT_EQ(factory->CreateThreadPool(settings, nullptr, pool.Ref()), ozu::sOk);
        auto owner = std::make_shared<ozu::objptr_t<ozu::IThreadPool>>();
        ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&, owner] {
                                    gate.Wait();
                                    owner->reset();
                                    released.Add();
                                }),
                                nullptr),
                  ozu::sOk);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&done] { done.Add(); }), nullptr), ozu::sOk);
        }
        *owner = std::move(pool);
        gate.Open();
        ASSERT_TRUE(released.WaitFor(1));
        if (drop) {
            EXPECT_EQ(done.Count(), 0);
        } else {
            EXPECT_TRUE(done.WaitFor(5));
        }
    }
}

TEST_F(ThreadPoolTest, RunsUpToMaxThreadsAtOnce) {
    ozu::ThreadPoolSettings settings;
    settings.maxThreads = 4;
    ozu::objptr_t<ozu::IThreadPool> pool = Pool(settings);
    std::mutex mutex;
    std::condition_variable allThere;
    int arrived = 0;
    std::atomic<int> met{0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&] {
                                    std::unique_lock lock(mutex);
                                    ++arrived;
                                    allThere.notify_all();
                                    if (allThere.wait_for(lock, 60s, [&] { return arrived == 4; })) {
                                        ++met;
                                    }
                                }),
                                nullptr),
                  ozu::sOk);
    }
    ASSERT_EQ(pool->WaitTasks(), ozu::sOk);
    EXPECT_EQ(met.load(), 4);
}

TEST_F(ThreadPoolTest, QueueLimitRefusesFurtherTasks) {
    ozu::ThreadPoolSettings settings;
    settings.maxQueueLength = 2;
    Done started;
    Gate gate;
    ozu::objptr_t<ozu::IThreadPool> pool = Pool(settings);
    ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&] {
                                started.Add();
                                gate.Wait();
                            }),
                            nullptr),
              ozu::sOk);
    ASSERT_TRUE(started.WaitFor(1));
    EXPECT_EQ(pool->AddTask(ozu::MakeRunnable([] {}), nullptr), ozu::sOk);
    EXPECT_EQ(pool->AddTask(ozu::MakeRunnable([] {}), nullptr), ozu::sOk);
    EXPECT_EQ(pool->AddTask(ozu::MakeRunnable([] {}), nullptr), ozu::eInsufficientResources);
    EXPECT_EQ(pool->AddTask(nullptr, nullptr), ozu::eInvalidArgument);
    gate.Open();
}

TEST_F(ThreadPoolTest, FailingTaskIsTracedAndThePoolGoesOn) {
    ozu::objptr_t<ozu::IThreadPool> pool = Pool();
    std::atomic<result_t> waitFromInside{ozu::sOk};
    ozu::IThreadPool* raw = pool.get();
    ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([] { throw std::runtime_error("job broke"); }), nullptr),
              ozu::sOk);
    ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&] { waitFromInside = raw->WaitTasks(); }), nullptr),
              ozu::sOk);
    ASSERT_EQ(pool->WaitTasks(), ozu::sOk);
    EXPECT_EQ(waitFromInside.load(), ozu::eInvalidState);
    const std::vector<ozu::RecordingTracer::Line> lines = m_tracer.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ozu::eTraceError);
    EXPECT_EQ(lines[0].text, "Exception in thread pool task: job broke");
}

}  // namespace
}  // namespace platform
