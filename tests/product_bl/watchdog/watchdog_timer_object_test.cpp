/*
 * Drives a WatchdogTimerObject through its life from Init over ticks and the start-up notice to
 * Deinit, with each neighbour replaced by a fake. Init reaches the client factory through
 * FakeEntry, gets a client from it and arms the timer; a tick then ends in a ping on that client.
 * Rig wires these parts together and hands the object a fake parent process id, so tests can break
 * one part before Init or change it between ticks. The fakes record what they were asked, and the
 * tests compare those records. The module entry and the parent id are globals, because the object
 * takes plain function pointers for them, so two rigs must not live at once.
 */
#include "product_bl/watchdog/watchdog_timer_object.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ozu/text/convert.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

using vorn_test::StackObject;
using watchdog::kDefaultTimeout;

// What the client was asked, in order: "ping 0", "started 1", "shutdown 4294967295".
class FakeClient final : public StackObject<watchdog::IWatchdogClient> {
public:
    result_t GetId(std::int32_t& id) override {
        id = 1;
        return ozu::sOk;
    }
    result_t ProcessPing(std::uint32_t number) override {
        // Leaves the process at once with a code of its own, so the death test can tell an
        // answered ping from other ways of ending.
        if (exitOnPing) {
            std::_Exit(4);
        }
        return Record("ping", number);
    }
    result_t SetTimeouts(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return ozu::eNotImplemented;
    }
    result_t KillChild(std::uint32_t) override { return ozu::eNotImplemented; }
    result_t GetNotification(watchdog::Notification&) override { return ozu::sFalse; }
    result_t Shutdown(std::uint32_t timeout) override { return Record("shutdown", timeout); }
    result_t GetSocket(std::uint64_t& socket) override {
        socket = 0;
        return ozu::sOk;
    }
    result_t StartedSuccessfully(std::uint32_t number) override {
        // A failing notice is returned without being recorded, so Calls lists only the calls that
        // succeeded.
        return startedResult == ozu::sOk ? Record("started", number) : startedResult;
    }
    result_t SetTimeouts(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return ozu::eNotImplemented;
    }

    std::vector<std::string> Calls() {
        // Copies the list under the lock, so a test may read it while another thread is still
        // recording.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    result_t startedResult = ozu::sOk;
    bool exitOnPing = false;
    // Each call takes this long, so that calls from two threads would overlap without the object's lock.
    std::chrono::milliseconds callTime{0};
    std::atomic<bool> overlapped{false};

private:
    result_t Record(const char* call, std::uint32_t value) {
        // The exchange returns the previous value: true means another call has entered and not yet
        // left. The flag is raised before the list's mutex is taken, since that mutex would
        // otherwise queue the callers and hide the overlap.
        if (m_inCall.exchange(true)) {
            overlapped = true;
        }
        // The wait happens with the flag raised and the mutex free, which widens the window in
        // which a second caller would be noticed.
        std::this_thread::sleep_for(callTime);
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::string(call) + " " + std::to_string(value));
        }
        m_inCall = false;
        return ozu::sOk;
    }

    std::atomic<bool> m_inCall{false};
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Hands out its single client member, and keeps the address and timeouts it was given for the
// tests to compare. Only the overload with four timeouts works; the others answer eNotImplemented,
// so a switch to one of them would make Init fail.
class FakeClientFactory final : public StackObject<watchdog::IWatchdogClientFactory> {
public:
    result_t SetAddress(const ozu::types::string8_t& value) override {
        address = value;
        return ozu::sOk;
    }
    result_t SetConnectAttempts(std::uint32_t) override { return ozu::eNotImplemented; }
    result_t SetConnectInterval(std::uint32_t) override { return ozu::eNotImplemented; }
    result_t CreateClient(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool,
                          watchdog::IWatchdogClient**) override {
        return ozu::eNotImplemented;
    }
    result_t CreateClient(std::uint32_t, std::uint32_t, std::uint32_t, watchdog::IWatchdogClient**) override {
        return ozu::eNotImplemented;
    }
    result_t CreateClient(std::uint32_t pong, std::uint32_t activity, std::uint32_t shutdown,
                          std::uint32_t startup, watchdog::IWatchdogClient** out) override {
        // Stored before the failure check, so the arguments are on record even when the creation
        // is made to fail.
        timeouts = {pong, activity, shutdown, startup};
        if (OZU_FAILED(createResult)) {
            return createResult;
        }
        // The reference added here belongs to the caller, and the tests count on it: after Deinit
        // the client's count must be back at zero.
        client.AddRef();
        *out = &client;
        return ozu::sOk;
    }

    FakeClient client;
    ozu::types::string8_t address;
    std::vector<std::uint32_t> timeouts;
    result_t createResult = ozu::sOk;
};

class FakeObjectFactory final : public StackObject<ozu::IObjectFactory> {
public:
    // Creates nothing: each request gets the same factory, so a test can inspect it through the
    // rig afterwards.
    result_t CreateInstance(ozu::IServiceLocator*, ozu::iid_t iid, void** out) override {
        return factory.QueryInterface(iid, out);
    }
    FakeClientFactory factory;
};

// The timer moved by hand: the test runs the armed action with Tick.
class FakeTimer final : public StackObject<ozu::ITimer> {
public:
    result_t Set(ozu::IRunnable*, uint32_t) override { return ozu::eNotImplemented; }
    result_t SetPeriodic(ozu::IRunnable* runnable, uint32_t periodMs) override {
        // A refused timer keeps no action, so nothing is armed after the failure.
        if (OZU_FAILED(setResult)) {
            return setResult;
        }
        action = runnable;
        period = periodMs;
        return ozu::sOk;
    }
    result_t SetPeriodicAfter(ozu::IRunnable*, uint32_t, uint32_t) override { return ozu::eNotImplemented; }
    result_t IsSet(ozu::IRunnable* runnable) override { return action == runnable ? ozu::sOk : ozu::sFalse; }
    result_t Cancel(ozu::IRunnable* runnable) override {
        // True only if the object cancels the very action it armed. The comparison must come
        // before the next line, which forgets the action.
        cancelled = runnable == action;
        action = nullptr;
        return ozu::sOk;
    }

    // Needs an armed timer: before SetPeriodic, after a refusal or after Cancel the action is
    // null.
    void Tick() { action->Run(nullptr); }

    ozu::IRunnable* action = nullptr;  // held by the object under test
    std::uint32_t period = 0;
    bool cancelled = false;
    result_t setResult = ozu::sOk;
};

// The module entry the objects under test reach; null refuses.
FakeObjectFactory* g_objectFactory = nullptr;
// Atomic because the tests also tick from a second thread. The value 1 is the process id of init,
// which on Linux usually adopts a process whose parent has ended.
std::atomic<pid_t> g_parent{1234};

// Gives out the rig's object factory for the one class id the object should ask for. Another id,
// or no factory, is answered with eNotImplemented, which is how a test breaks the first step of
// Init.
result_t FakeEntry(ozu::IServiceLocator*, std::uint32_t classId, ozu::IObjectFactory** out) {
    if (g_objectFactory == nullptr || classId != watchdog::kWatchdogClientFactoryClassId) {
        return ozu::eNotImplemented;
    }
    g_objectFactory->AddRef();
    *out = g_objectFactory;
    return ozu::sOk;
}

pid_t FakeParent() {
    return g_parent.load();
}

// The object under test over fresh fakes: a client factory reached through the module entry, a timer
// in the locator, a parent that is not init.
struct Rig {
    // The globals and the timer are in place before the object is built, but Init is left to the
    // test, so that it can change the startup data or break a step first.
    Rig() {
        g_objectFactory = &objects;
        g_parent = 1234;
        locator.Offer<ozu::ITimer>(&timer);
        data.watchdogSocketPath = "/tmp/watchdog-test.sock";
        object = ozu::objptr_t<WatchdogTimerObject>(
            new ozu::Object<WatchdogTimerObject, ozu::SimpleObjectFactory>(
                &locator, WatchdogTimerObject::Surroundings{&FakeEntry, &FakeParent}),
            false);
    }
    ~Rig() {
        // Runs even if the test has already called Deinit, which the object must allow. With false
        // no shutdown is sent, and the object lets go of the client and timer while the fakes
        // still exist.
        object->Deinit(false);
        object.reset();
        g_objectFactory = nullptr;
    }

    FakeClient& Client() { return objects.factory.client; }

    FakeObjectFactory objects;
    FakeTimer timer;
    vorn_test::ComponentLocator locator;
    loader::StartupData data;
    ozu::objptr_t<WatchdogTimerObject> object;
};

// The message of the ozu::CheckResultFailedException that call throws, and its result.
template <class Call>
std::string FailureOf(Call&& call, result_t& result) {
    // Only this exception type is caught. If nothing is thrown, result keeps the caller's value
    // and the returned text matches none of the expected messages.
    try {
        call();
    } catch (const ozu::CheckResultFailedException& error) {
        result = error.GetResult();
        return ozu::text::Utf16ToUtf8<std::string>(error.Message());
    }
    return "no exception";
}

// The interval travels as an unsigned number but has to be read as signed. The case -5 is stored
// as 4294967291; compared unsigned it would pass the lower bound of 1000 and arm a period of about
// 49 days.
TEST(WatchdogTimerObjectTest, RegistersWithTheServersTimeoutsAndTicksNoFasterThanOnceASecond) {
    const struct {
        std::int32_t interval;
        std::uint32_t armed;
    } cases[] = {{500, 1000}, {0, 1000}, {-5, 1000}, {2000, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        Rig rig;
        rig.data.pingInterval = static_cast<std::uint32_t>(c.interval);
        rig.object->Init(rig.data);
        EXPECT_EQ(rig.timer.action, static_cast<ozu::IRunnable*>(rig.object.get()));
        EXPECT_EQ(rig.timer.period, c.armed);
        EXPECT_EQ(rig.objects.factory.address, "/tmp/watchdog-test.sock");
        EXPECT_EQ(
            rig.objects.factory.timeouts,
            (std::vector<std::uint32_t>{kDefaultTimeout, kDefaultTimeout, kDefaultTimeout, kDefaultTimeout}));
    }
}

TEST(WatchdogTimerObjectTest, TicksAndTheStartUpNoticeShareOneSequenceOfActivityNumbers) {
    Rig rig;
    rig.object->Init(rig.data);
    rig.timer.Tick();
    rig.object->AppStartedSuccessfully();
    rig.timer.Tick();
    // A separate counter for notices would give "started 0", and a notice that did not advance the
    // shared one would give "ping 1" last.
    EXPECT_EQ(rig.Client().Calls(), (std::vector<std::string>{"ping 0", "started 1", "ping 2"}));
}

// The ticks of the timer's thread and the notice of the controller's thread reach the client one at a
// time, with their numbers in the order they are sent.
TEST(WatchdogTimerObjectTest, CallsFromTwoThreadsNeverOverlap) {
    Rig rig;
    rig.object->Init(rig.data);
    rig.Client().callTime = std::chrono::milliseconds(2);
    std::thread ticks([&] {
        for (int i = 0; i < 20; ++i) {
            rig.timer.Tick();
        }
    });
    rig.object->AppStartedSuccessfully();
    ticks.join();
    EXPECT_FALSE(rig.Client().overlapped);
    const std::vector<std::string> calls = rig.Client().Calls();
    // Twenty ticks and one notice. The notice may land at any position, so only the number after
    // the space is compared with the index: the call at index 7 must carry 7, whichever kind it
    // is.
    ASSERT_EQ(calls.size(), 21u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].substr(calls[i].find(' ') + 1), std::to_string(i));
    }
}

TEST(WatchdogTimerObjectDeathTest, ATickAfterTheServerHasGoneRaisesSigusr2InsteadOfAnswering) {
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // which suits a program that also uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exits tell the outcomes apart: code 4 means the ping was still answered, code 5 that the
    // tick returned without a signal. Only death by SIGUSR2 passes.
    EXPECT_EXIT(
        {
            Rig rig;
            rig.object->Init(rig.data);
            rig.Client().exitOnPing = true;
            g_parent = 1;
            rig.timer.Tick();
            std::_Exit(5);
        },
        ::testing::KilledBySignal(SIGUSR2), "");
}

TEST(WatchdogTimerObjectTest, DeinitCancelsTheTickAndSendsTheShutdownOnlyWhenAsked) {
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown);
        Rig rig;
        rig.object->Init(rig.data);
        rig.object->Deinit(shutdown);
        EXPECT_TRUE(rig.timer.cancelled);
        // The timeout sent is 4294967295, the largest 32-bit unsigned value.
        EXPECT_EQ(rig.Client().Calls(),
                  shutdown ? std::vector<std::string>{"shutdown 4294967295"} : std::vector<std::string>{});
        EXPECT_EQ(rig.Client().References(), 0u);
        // Asks for a shutdown on purpose: a client still held would record one more call, making
        // two instead of one, or one instead of none.
        rig.object->Deinit(true);  // finds nothing to release
        EXPECT_EQ(rig.Client().Calls().size(), shutdown ? 1u : 0u);
    }
}

TEST(WatchdogTimerObjectTest, WithTheWatchdogOffNothingIsCreatedOrCalled) {
    Rig rig;
    rig.data.watchdog = false;
    rig.object->Init(rig.data);
    rig.object->AppStartedSuccessfully();
    rig.object->Deinit(true);
    // The timer is not even looked up, and the empty address below shows that the client factory
    // was not configured either.
    EXPECT_EQ(rig.locator.Fetches<ozu::ITimer>(), 0);
    EXPECT_TRUE(rig.objects.factory.address.empty());
    EXPECT_TRUE(rig.Client().Calls().empty());
    const auto lines = rig.locator.tracer.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.text == "Watchdog disabled, nothing to do" && line.level == ozu::eTraceInfo;
    }));
}

TEST(WatchdogTimerObjectTest, EachFailingStepOfInitThrowsWithItsText) {
    const struct {
        const char* text;
        void (*breakIt)(Rig&);
    } cases[] = {
        {"Can't get IWatchdogClientFactory's object factory", [](Rig&) { g_objectFactory = nullptr; }},
        {"Can't create Watchdog client",
         [](Rig& rig) { rig.objects.factory.createResult = ozu::eMediaError; }},
        {"Cannot acquire timer interface", [](Rig& rig) { rig.locator.Refuse<ozu::ITimer>(ozu::eNotFound); }},
        {"Cannot start a timer!", [](Rig& rig) { rig.timer.setResult = ozu::eInvalidArgument; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig;
        // Must follow the rig's construction, which sets the global factory again and would undo
        // the first case's break.
        c.breakIt(rig);
        result_t result = ozu::sOk;
        EXPECT_EQ(FailureOf([&] { rig.object->Init(rig.data); }, result), c.text);
        EXPECT_TRUE(OZU_FAILED(result));
        rig.object->Deinit(false);
        EXPECT_EQ(rig.Client().References(), 0u) << "Deinit releases a client registered before the failure";
    }
}

TEST(WatchdogTimerObjectTest, AFailedStartUpNoticeThrows) {
    Rig rig;
    rig.object->Init(rig.data);
    // Set after Init, so that only the notice fails. The exception must carry the client's own
    // code, not a general one.
    rig.Client().startedResult = ozu::eMediaError;
    result_t result = ozu::sOk;
    EXPECT_EQ(FailureOf([&] { rig.object->AppStartedSuccessfully(); }, result),
              "Cannot report about successful start to watchdog");
    EXPECT_EQ(result, ozu::eMediaError);
}

}  // namespace
}  // namespace qel
