#include "product_bl/watchdog/timed_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ozu/trace/recording_tracer.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// The monotonic clock of the scopes under test: it stands still until a test moves it, and it counts
// its reads, so that a test can wait until the watcher has looked instead of sleeping.
std::atomic<std::int64_t> g_nowNs{1'000'000'000};
std::mutex g_readsMutex;
std::condition_variable g_readsChanged;
std::int64_t g_reads = 0;

TimedScope::Clock::time_point FakeNow() {
    const TimedScope::Clock::time_point now(std::chrono::nanoseconds(g_nowNs.load()));
    {
        std::lock_guard lock(g_readsMutex);
        ++g_reads;
    }
    g_readsChanged.notify_all();
    return now;
}

void Advance(std::chrono::nanoseconds by) {
    g_nowNs.fetch_add(by.count());
}

// True once a watcher with a limit has tested it twice more after everything the caller did before:
// of three more reads, the first may have begun earlier, and the third begins only after the watcher
// has handled the second, expiry included.
bool WatcherLookedTwice() {
    std::unique_lock lock(g_readsMutex);
    const std::int64_t since = g_reads;
    return g_readsChanged.wait_for(lock, 10s, [&] { return g_reads >= since + 3; });
}

// A watcher that wakes every millisecond has looked many times within this.
constexpr auto kSeveralWakeUps = 50ms;
constexpr auto kPeriod = 1ms;
constexpr auto kLimit = 100ms;

class TimedScopeTest : public ::testing::Test {
protected:
    int Count(const std::string& text) const {
        const auto lines = m_tracer.Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
            return line.text == "TimedScope TEST: " + text;
        }));
    }
    int Expiries() const { return Count("Expired. Raise SIGSEGV for coredumper and OS core dumps."); }

    // True once count expiries are traced (within a generous wait; the watcher wakes every 1 ms).
    bool WaitForExpiries(int count) const {
        for (int i = 0; i < 10000 && Expiries() < count; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return Expiries() >= count;
    }

    ozu::RecordingTracer m_tracer;
};

TEST_F(TimedScopeTest, ReportsOnlyTimeBeyondTheLimitAndThenMeasuresAgain) {
    TimedScope scope(&m_tracer, "TEST", kPeriod, kLimit, &FakeNow);
    Advance(kLimit);
    ASSERT_TRUE(WatcherLookedTwice());
    EXPECT_EQ(Expiries(), 0) << "exactly the limit is no expiry";

    Advance(1ns);
    ASSERT_TRUE(WaitForExpiries(1));

    // The report restarted the interval: another limit must pass, and a bit.
    Advance(kLimit);
    ASSERT_TRUE(WatcherLookedTwice());
    EXPECT_EQ(Expiries(), 1);
    Advance(1ns);
    EXPECT_TRUE(WaitForExpiries(2));
}

// The interval restarts at an expiry whether or not the tracer takes the line.
TEST_F(TimedScopeTest, AnExpiryTheTracerDoesNotTakeStillRestartsTheInterval) {
    m_tracer.SetThreshold(ozu::eTraceInfo);
    TimedScope scope(&m_tracer, "TEST", kPeriod, kLimit, &FakeNow);
    Advance(kLimit + 1ns);
    ASSERT_TRUE(WatcherLookedTwice());
    m_tracer.SetThreshold(ozu::eTraceDebug);

    Advance(kLimit);
    ASSERT_TRUE(WatcherLookedTwice());
    EXPECT_EQ(Expiries(), 0) << "a limit has passed since the untraced expiry, not more";
    Advance(1ns);
    EXPECT_TRUE(WaitForExpiries(1));
}

TEST_F(TimedScopeTest, EnteringRestartsTheInterval) {
    TimedScope scope(&m_tracer, "TEST", kPeriod, kLimit, &FakeNow);
    Advance(kLimit);
    scope.Enter();
    Advance(kLimit);
    ASSERT_TRUE(WatcherLookedTwice());
    EXPECT_EQ(Expiries(), 0);
    EXPECT_EQ(Count("Enter"), 2);
}

TEST_F(TimedScopeTest, WithoutALimitNothingExpiresUntilEnterSetsOne) {
    TimedScope scope(&m_tracer, "TEST", kPeriod, std::nullopt, &FakeNow);
    Advance(24h);
    std::this_thread::sleep_for(kSeveralWakeUps);
    EXPECT_EQ(Expiries(), 0);

    scope.Enter(kLimit);
    Advance(kLimit + 1ns);
    EXPECT_TRUE(WaitForExpiries(1));
}

TEST_F(TimedScopeTest, StopEndsTheWatcherOnceAndPromptly) {
    TimedScope scope(&m_tracer, "TEST", 1h, kLimit, &FakeNow);
    // A watcher that missed the stop would sleep for its whole period.
    auto stopped = std::async(std::launch::async, [&] { scope.Stop(); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    scope.Stop();
    scope.Enter();  // still allowed, nothing watches
    EXPECT_EQ(Count("Watching thread started"), 1);
    EXPECT_EQ(Count("Watching thread finished"), 1);
}

// Without a tracer nothing is traced, yet the scope watches as with one: its watcher tests the limit,
// goes through an expiry and on, takes a new limit, and is joined by the stop.
TEST(TimedScopeWithoutTracerTest, WatchesThroughExpiriesAndStops) {
    TimedScope scope(nullptr, "TEST", kPeriod, kLimit, &FakeNow);
    Advance(kLimit + 1ns);
    ASSERT_TRUE(WatcherLookedTwice());
    scope.Enter(kLimit);
    Advance(kLimit + 1ns);
    ASSERT_TRUE(WatcherLookedTwice());
    scope.Stop();
}

}  // namespace
}  // namespace qel
