/*
 * Checks that an event releases waiting threads as its mode demands and that Wait tells sOk,
 * released, from sFalse, time run out. Create(true) gives an event that one wait uses up, and
 * Create(false) one that stays set. Each test calls Create before it waits or sets, and the
 * threaded ones join their waiters before reading the shared counter.
 */
#include "ozu/system/sync_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ozu {
namespace {

TEST(SyncEvent, AutoResetReleasesOneWaitPerSet) {
    SyncEvent event;
    ASSERT_EQ(event.Create(true), sOk);
    EXPECT_EQ(event.Wait(0), sFalse);
    event.Set();
    EXPECT_EQ(event.Wait(0), sOk);
    EXPECT_EQ(event.Wait(0), sFalse);
}

TEST(SyncEvent, ManualResetStaysSignalled) {
    SyncEvent event;
    ASSERT_EQ(event.Create(false), sOk);
    event.Set();
    EXPECT_EQ(event.Wait(0), sOk);
    EXPECT_EQ(event.Wait(10), sOk);
}

TEST(SyncEvent, UnsignalledWaitEndsWhenTheTimeIsUp) {
    SyncEvent event;
    ASSERT_EQ(event.Create(true), sOk);
    EXPECT_EQ(event.Wait(1500), sFalse);  // crosses a whole second in the deadline
}

TEST(SyncEvent, AutoResetSetWakesExactlyOneOfTwoWaiters) {
    SyncEvent event;
    ASSERT_EQ(event.Create(true), sOk);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(300) == sOk) {
                ++released;
            }
        });
    }
    // Set may run before either thread waits: the event stays set until one wait takes it, and the
    // other gives up after 300 ms.
    event.Set();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 1);
}

TEST(SyncEvent, ManualResetSetWakesEveryWaiter) {
    SyncEvent event;
    ASSERT_EQ(event.Create(false), sOk);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(60000) == sOk) {
                ++released;
            }
        });
    }
    event.Set();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 3);
}

}  // namespace
}  // namespace ozu
