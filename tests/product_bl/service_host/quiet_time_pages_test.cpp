#include "product_bl/service_host/quiet_time_pages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/timer/timer.h"

namespace qel {
namespace {

using types::EventName;

// Keeps the one action it is given, with its delay; the test fires it.
class FakeTimer : public ozu::object::Ifaces<ozu::ITimer> {
public:
    result_t Set(ozu::IRunnable* action, uint32_t delayMs) override {
        armed = action;
        delay = delayMs;
        ++sets;
        return ozu::sOk;
    }
    result_t SetPeriodic(ozu::IRunnable*, uint32_t) override { return ozu::eNotImplemented; }
    result_t SetPeriodicAfter(ozu::IRunnable*, uint32_t, uint32_t) override { return ozu::eNotImplemented; }
    result_t IsSet(ozu::IRunnable* action) override { return armed.get() == action ? ozu::sOk : ozu::sFalse; }
    result_t Cancel(ozu::IRunnable* action) override {
        const bool was = armed.get() == action;
        armed.reset();
        return was ? ozu::sOk : ozu::sFalse;
    }
    void Fire() {
        ozu::objptr_t<ozu::IRunnable> action = std::move(armed);
        ASSERT_TRUE(action);
        action->Run(nullptr);
    }

    ozu::objptr_t<ozu::IRunnable> armed;
    uint32_t delay = 0;
    int sets = 0;
};

class QuietTimePagesTest : public ::testing::Test {
protected:
    void TearDown() override { m_pages->Stop(); }

    ozu::objptr_t<FakeTimer> m_timer{new ozu::Object<FakeTimer, ozu::SimpleObjectFactory>(), false};
    bool m_running = false;  // a task's run goes on
    int m_releases = 0;
    ozu::objptr_t<QuietTimePages> m_pages{
        new ozu::Object<QuietTimePages, ozu::SimpleObjectFactory>(QuietTimePages::Parts{
            .timer = m_timer,
            .runsInProgress = [this] { return m_running; },
            .release = [this] { ++m_releases; },
        }),
        false};
};

TEST_F(QuietTimePagesTest, ReleasesOnceAQuietTimeAfterTheLastConnectionClosed) {
    EXPECT_FALSE(m_timer->armed) << "a service at rest is not woken";
    m_pages->WorkBegan();
    m_pages->WorkBegan();
    m_pages->WorkEnded();
    EXPECT_FALSE(m_timer->armed) << "one connection is still open";
    m_pages->WorkEnded();
    ASSERT_TRUE(m_timer->armed);
    EXPECT_EQ(m_timer->delay, QuietTimePages::kQuietMs);
    m_timer->Fire();
    EXPECT_EQ(m_releases, 1);
    EXPECT_FALSE(m_timer->armed) << "nothing more until the next work";
}

TEST_F(QuietTimePagesTest, NothingIsReleasedWhileAConnectionIsOpenOrARunGoesOn) {
    // A connection opened after the quiet time was armed: the release waits for its end.
    m_pages->WorkBegan();
    m_pages->WorkEnded();
    m_pages->WorkBegan();
    m_timer->Fire();
    EXPECT_EQ(m_releases, 0);
    EXPECT_FALSE(m_timer->armed);
    m_pages->WorkEnded();
    ASSERT_TRUE(m_timer->armed);

    // A run going on puts it off by another quiet time, as long as it goes on.
    m_running = true;
    m_timer->Fire();
    m_timer->Fire();
    EXPECT_EQ(m_releases, 0);
    m_running = false;
    m_timer->Fire();
    EXPECT_EQ(m_releases, 1);
}

TEST_F(QuietTimePagesTest, TaskStateChangesStartTheQuietTimeOverAndOtherEventsDoNot) {
    ASSERT_EQ(m_pages->OnMessageReceive(Event(EventName::ObjectProcessed, {}, {})), ozu::sOk);
    EXPECT_FALSE(m_timer->armed);
    // A scheduled run that nobody asked for over the control socket ends with its state change.
    ASSERT_EQ(m_pages->OnMessageReceive(Event(EventName::TaskStateChanged, {}, {})), ozu::sOk);
    ASSERT_TRUE(m_timer->armed);
    m_pages->WorkBegan();
    m_pages->WorkEnded();
    EXPECT_EQ(m_timer->sets, 2) << "the quiet time counts from the latest work";
    m_timer->Fire();
    EXPECT_EQ(m_releases, 1);
}

TEST_F(QuietTimePagesTest, TheEndOfTheStartIsReleasedAfterAQuietTimeLikeWork) {
    m_pages->Settle();
    ASSERT_TRUE(m_timer->armed);
    EXPECT_EQ(m_timer->delay, QuietTimePages::kQuietMs);
    m_timer->Fire();
    EXPECT_EQ(m_releases, 1);
}

TEST_F(QuietTimePagesTest, AfterStopWorkArmsNothing) {
    m_pages->Stop();
    m_pages->WorkBegan();
    m_pages->WorkEnded();
    (void)m_pages->OnMessageReceive(Event(EventName::TaskStateChanged, {}, {}));
    EXPECT_FALSE(m_timer->armed);
}

// On the real timer: a connection made while a release runs is served beside it, and its end arms the
// next release.
TEST(QuietTimePagesOnTheTimer, AConnectionDuringAReleaseIsServedBesideIt) {
    ozu::objptr_t<ozu::ITimer> timer;
    ASSERT_EQ(platform::CreateTimer(nullptr, timer.Ref()), ozu::sOk);
    std::mutex mutex;
    std::condition_variable changed;
    int releases = 0;
    bool releasing = false;
    bool callAnswered = false;
    const auto release = [&] {
        std::unique_lock lock(mutex);
        ++releases;
        releasing = true;
        changed.notify_all();
        // The first release lasts until the call made during it has its answer.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return callAnswered || releases > 1; });
        releasing = false;
    };
    ozu::objptr_t<QuietTimePages> pages(
        new ozu::Object<QuietTimePages, ozu::SimpleObjectFactory>(QuietTimePages::Parts{
            .timer = timer,
            .runsInProgress = [] { return false; },
            .release = release,
            .quietMs = 10,
        }),
        false);
    pages->WorkBegan();
    pages->WorkEnded();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return releasing; }));
    }
    // The call: its connection begins and ends while the release is under way.
    std::future<void> call = std::async(std::launch::async, [&] {
        pages->WorkBegan();
        pages->WorkEnded();
        std::lock_guard lock(mutex);
        callAnswered = true;
        changed.notify_all();
    });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the call waited for the release";
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return releases == 2; }))
            << "the call's end arms the next release";
    }
    pages->Stop();
}

}  // namespace
}  // namespace qel
