/*
 * Runs a worker method on a thread and checks that Join and the destructor return only after the
 * body has finished. The worker's events steer each run: the body sets m_started, waits for m_go,
 * counts the run and sets m_done. Each test declares the worker before the thread, which points to
 * it, so the worker is destroyed last.
 */
#include "ozu/system/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ozu {
namespace {

// A worker whose body can be held until the test lets it go.
class Worker {
public:
    Worker() {
        m_started.Create(false);
        // Stays set once set, so a second run of the same worker passes it too.
        m_go.Create(false);
        m_done.Create(false);
    }

    uint32_t Body() {
        m_started.Set();
        m_go.Wait(60000);
        m_runs.fetch_add(1);
        m_done.Set();
        return 7;
    }

    SyncEvent m_started, m_go, m_done;
    std::atomic<int> m_runs{0};
};

TEST(Thread, JoinAfterTheBodyReturned) {
    Worker worker;
    Thread thread;
    ASSERT_EQ(thread.Create(&Worker::Body, &worker), sOk);
    worker.m_go.Set();
    ASSERT_EQ(worker.m_done.Wait(60000), sOk);
    thread.Join();
    EXPECT_EQ(worker.m_runs.load(), 1);
    thread.Join();  // nothing left to join
}

TEST(Thread, JoinWaitsForARunningBody) {
    Worker worker;
    Thread thread;
    ASSERT_EQ(thread.Create(&Worker::Body, &worker), sOk);
    ASSERT_EQ(worker.m_started.Wait(60000), sOk);
    std::thread releaser([&] { worker.m_go.Set(); });
    thread.Join();
    EXPECT_EQ(worker.m_runs.load(), 1);
    releaser.join();
}

TEST(Thread, DestructorJoinsAndTheObjectCanRunAgain) {
    Worker worker;
    // Set beforehand, or the destructor's join would wait for the body's 60-second limit.
    worker.m_go.Set();
    {
        Thread thread;
        ASSERT_EQ(thread.Create(&Worker::Body, &worker), sOk);
    }
    EXPECT_EQ(worker.m_runs.load(), 1);
    Thread again;
    ASSERT_EQ(again.Create(&Worker::Body, &worker), sOk);
    again.Join();
    EXPECT_EQ(worker.m_runs.load(), 2);
}

TEST(Thread, CreateWhileAThreadIsHeldIsRefused) {
    Worker worker;
    worker.m_go.Set();
    Thread thread;
    ASSERT_EQ(thread.Create(&Worker::Body, &worker), sOk);
    EXPECT_EQ(thread.Create(&Worker::Body, &worker), eInvalidState);
    thread.Join();
    EXPECT_EQ(worker.m_runs.load(), 1);
}

}  // namespace
}  // namespace ozu
