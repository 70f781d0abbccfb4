#include "platform/timer/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ozu/object/runnable.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/platform/timer/manual_clock.h"
#include "tests/support/fake_locator.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Records the clock reading of every run and lets the test wait for them.
class Runs {
public:
    void Add(int64_t when) {
        std::lock_guard lock(m_mutex);
        m_times.push_back(when);
        m_changed.notify_all();
    }

    // The run times once there are at least count of them (a stuck timer fails after a minute).
    std::vector<int64_t> WaitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_changed.wait_for(lock, 60s, [&] { return m_times.size() >= count; })) << "timer stuck";
        return m_times;
    }

    std::vector<int64_t> Now() {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int64_t> m_times;
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock = std::make_shared<ManualClock>();
        ASSERT_EQ(CreateTimer(nullptr, m_timer.Ref(), m_clock), ozu::sOk);
    }

    // A runnable that does extra and records the clock reading at the start of its run.
    ozu::objptr_t<ozu::IRunnable> Action(Runs& runs, std::function<void()> extra = {}) {
        return ozu::MakeRunnable([this, &runs, extra] {
            const int64_t start = m_clock->NowMs();
            if (extra) {
                extra();
            }
            runs.Add(start);
        });
    }

    // Everything due up to the clock's reading has run once a one-shot armed now with no delay has run
    // (the timer runs what is due earliest first).
    void Settle() {
        Runs sentinel;
        ozu::objptr_t<ozu::IRunnable> action = Action(sentinel);
        ASSERT_EQ(m_timer->Set(action.get(), 0), ozu::sOk);
        m_clock->Advance(0);
        sentinel.WaitFor(1);
    }

    std::shared_ptr<ManualClock> m_clock;
    ozu::objptr_t<ozu::ITimer> m_timer;
};

TEST_F(TimerTest, OneShotRunsOnceWhenDue) {
    Runs runs;
    ozu::objptr_t<ozu::IRunnable> action = Action(runs);
    ASSERT_EQ(m_timer->Set(action.get(), 100), ozu::sOk);
    EXPECT_EQ(m_timer->IsSet(action.get()), ozu::sOk);
    m_clock->Advance(99);
    Settle();
    EXPECT_TRUE(runs.Now().empty());
    m_clock->Advance(1);
    EXPECT_EQ(runs.WaitFor(1), std::vector<int64_t>{100});
    m_clock->Advance(1000);
    Settle();
    EXPECT_EQ(runs.Now().size(), 1u);
    EXPECT_EQ(m_timer->IsSet(action.get()), ozu::sFalse);
}

TEST_F(TimerTest, PeriodicRunsKeepTheirPeriod) {
    Runs runs;
    // Each run takes 30 ms of the period.
    ozu::objptr_t<ozu::IRunnable> action = Action(runs, [this] { m_clock->AdvanceFromRun(30); });
    ASSERT_EQ(m_timer->SetPeriodic(action.get(), 100), ozu::sOk);
    for (int tick = 1; tick <= 3; ++tick) {
        m_clock->Advance(100 * tick - m_clock->NowMs());
        runs.WaitFor(tick);
    }
    EXPECT_EQ(runs.Now(), (std::vector<int64_t>{100, 200, 300}));
    m_timer->Cancel(action.get());
}

TEST_F(TimerTest, PeriodicRunThatOverrunsSkipsTheMissedTicks) {
    Runs runs;
    bool first = true;
    ozu::objptr_t<ozu::IRunnable> action = Action(runs, [this, &first] {
        if (std::exchange(first, false)) {
            m_clock->AdvanceFromRun(250);  // ends at 260: the ticks at 110 and 210 are missed
        }
    });
    ASSERT_EQ(m_timer->SetPeriodicAfter(action.get(), 10, 100), ozu::sOk);
    m_clock->Advance(10);
    runs.WaitFor(1);
    m_clock->Advance(49);
    Settle();
    EXPECT_EQ(runs.Now(), (std::vector<int64_t>{10}));
    m_clock->Advance(1);
    EXPECT_EQ(runs.WaitFor(2), (std::vector<int64_t>{10, 310}));
    m_timer->Cancel(action.get());
}

TEST_F(TimerTest, ActionReArmsItselfFromItsOwnRun) {
    Runs runs;
    ozu::ITimer* timer = m_timer.get();
    ozu::IRunnable* self = nullptr;
    int calls = 0;
    std::atomic<result_t> rearmed{ozu::eFail};
    ozu::objptr_t<ozu::IRunnable> action = Action(runs, [&] {
        if (++calls == 1) {
            rearmed = timer->Set(self, 50);
        }
    });
    self = action.get();
    ASSERT_EQ(m_timer->Set(self, 100), ozu::sOk);
    m_clock->Advance(100);
    runs.WaitFor(1);
    EXPECT_EQ(rearmed.load(), ozu::sOk);
    m_clock->Advance(50);
    EXPECT_EQ(runs.WaitFor(2), (std::vector<int64_t>{100, 150}));
}

TEST_F(TimerTest, CancelWaitsForTheRunningActionAndNothingRunsAfter) {
    Runs started;
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> ended{0};
    ozu::objptr_t<ozu::IRunnable> action = ozu::MakeRunnable([&] {
        started.Add(m_clock->NowMs());
        gate.wait();
        ++ended;
    });
    ASSERT_EQ(m_timer->SetPeriodic(action.get(), 100), ozu::sOk);
    m_clock->Advance(100);
    started.WaitFor(1);  // the run is now held at the gate

    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);  // lets Cancel start waiting first, when it can
        open.set_value();
    });
    EXPECT_EQ(m_timer->Cancel(action.get()), ozu::sOk);
    EXPECT_EQ(ended.load(), 1);
    opener.join();

    m_clock->Advance(1000);
    Settle();
    EXPECT_EQ(started.Now().size(), 1u);
    EXPECT_EQ(m_timer->IsSet(action.get()), ozu::sFalse);
}

TEST_F(TimerTest, CancelFromInsideTheRunStopsItAndRefusesARearm) {
    Runs runs;
    ozu::ITimer* timer = m_timer.get();
    ozu::IRunnable* self = nullptr;
    std::atomic<result_t> cancelled{ozu::eFail}, rearmed{ozu::sOk};
    ozu::objptr_t<ozu::IRunnable> action = Action(runs, [&] {
        cancelled = timer->Cancel(self);
        rearmed = timer->Set(self, 10);
    });
    self = action.get();
    ASSERT_EQ(m_timer->SetPeriodic(self, 100), ozu::sOk);
    m_clock->Advance(100);
    runs.WaitFor(1);
    m_clock->Advance(1000);
    Settle();
    EXPECT_EQ(cancelled.load(), ozu::sOk);
    EXPECT_EQ(rearmed.load(), ozu::eInvalidState);
    EXPECT_EQ(runs.Now().size(), 1u);
}

TEST_F(TimerTest, TimerHoldsTheActionUntilItHasRun) {
    Runs runs;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    ASSERT_EQ(m_timer->Set(ozu::MakeRunnable([token, &runs] { runs.Add(0); }).get(), 5), ozu::sOk);
    token.reset();
    EXPECT_FALSE(watch.expired());
    m_clock->Advance(5);
    runs.WaitFor(1);
    Settle();
    EXPECT_TRUE(watch.expired());
}

TEST_F(TimerTest, RefusesBadArguments) {
    Runs runs;
    ozu::objptr_t<ozu::IRunnable> action = Action(runs);
    EXPECT_EQ(m_timer->Set(nullptr, 1), ozu::eInvalidArgument);
    EXPECT_EQ(m_timer->SetPeriodic(action.get(), 0), ozu::eInvalidArgument);
    EXPECT_EQ(m_timer->Cancel(action.get()), ozu::sFalse);
    EXPECT_EQ(m_timer->IsSet(action.get()), ozu::sFalse);
}

TEST(TimerFailures, ThrowingActionIsTracedAndKeepsItsSchedule) {
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    locator.Offer<ozu::ITracer>(&tracer);
    auto clock = std::make_shared<ManualClock>();
    ozu::objptr_t<ozu::ITimer> timer;
    ASSERT_EQ(CreateTimer(&locator, timer.Ref(), clock), ozu::sOk);
    Runs runs;
    ozu::objptr_t<ozu::IRunnable> action = ozu::MakeRunnable([&] {
        runs.Add(clock->NowMs());
        throw std::runtime_error("tick broke");
    });
    ASSERT_EQ(timer->SetPeriodic(action.get(), 10), ozu::sOk);
    clock->Advance(10);
    runs.WaitFor(1);
    clock->Advance(10);
    EXPECT_EQ(runs.WaitFor(2), (std::vector<int64_t>{10, 20}));
    ASSERT_EQ(timer->Cancel(action.get()), ozu::sOk);
    timer.reset();
    const std::vector<ozu::RecordingTracer::Line> lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, ozu::eTraceError);
    EXPECT_EQ(lines[0].text, "Exception in timer action: tick broke");
}

TEST(SteadyTimer, RunsOnTheRealClockAndStopsWithItsLastReference) {
    ozu::objptr_t<ozu::ITimer> timer;
    ASSERT_EQ(CreateTimer(nullptr, timer.Ref()), ozu::sOk);
    Runs runs;
    ozu::objptr_t<ozu::IRunnable> tick = ozu::MakeRunnable([&runs] { runs.Add(0); });
    ASSERT_EQ(timer->SetPeriodic(tick.get(), 1), ozu::sOk);
    runs.WaitFor(3);
    timer.reset();  // joins the timer thread with the action still armed
}

std::size_t ThreadCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// The thread count once it is `expected` (a joined thread may stay listed for a moment), or after 2 s.
std::size_t ThreadCountOnceItIs(std::size_t expected) {
    for (int i = 0; i < 200 && ThreadCount() != expected; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return ThreadCount();
}

// A program that never arms an action (a one-shot command) pays no timer thread.
TEST(SteadyTimer, StartsItsThreadWithTheFirstArmedAction) {
    ASSERT_EQ(ThreadCountOnceItIs(1), 1u);  // the threads of the tests before have gone
    ozu::objptr_t<ozu::ITimer> timer;
    ASSERT_EQ(CreateTimer(nullptr, timer.Ref()), ozu::sOk);
    EXPECT_EQ(ThreadCount(), 1u);
    EXPECT_EQ(timer->Set(nullptr, 0), ozu::eInvalidArgument);
    EXPECT_EQ(ThreadCount(), 1u);
    Runs runs;
    ozu::objptr_t<ozu::IRunnable> once = ozu::MakeRunnable([&runs] { runs.Add(0); });
    ASSERT_EQ(timer->Set(once.get(), 0), ozu::sOk);
    runs.WaitFor(1);
    EXPECT_EQ(ThreadCount(), 2u);
    timer.reset();
    EXPECT_EQ(ThreadCountOnceItIs(1), 1u);
}

}  // namespace
}  // namespace platform
