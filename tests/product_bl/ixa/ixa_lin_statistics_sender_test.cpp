/*
 * Checks what the statistics sender puts in its record, when it sends it and how it arms its
 * timer. A run asks the gate, gathers the installation's data, puts the record into the collector
 * and then submits it; the collector and submitter fakes write to one shared log, so the order of
 * their calls can be compared. Most tests build a sender that is not armed and call SendStatistics
 * themselves. The two timer tests create it through CreateInstance, which arms it, and one of them
 * moves a manual clock. That test waits for each arming before it moves the clock again.
 */
#include "product_bl/ixa/ixa_lin_statistics_sender.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/timer/timer.h"
#include "qel_common/app_info/app_info.h"
#include "qel_common/ixa/ixa_client.h"
#include "qel_common/loader/startup_data.h"
#include "tests/platform/timer/manual_clock.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

using ixa::stat::ProductComponentsInfo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FakeGate final : public vorn_test::StackObject<ixa::IStatisticsGate> {
public:
    result_t IsStatisticsAllowed(const ozu::types::string16_t& id) override {
        // The timer test reads these lists while a timer exists that can call in, so both sides
        // take the lock.
        std::lock_guard lock(mutex);
        ids.push_back(id);
        times.push_back(clock ? clock->NowMs() : 0);
        asked.notify_all();
        return answer;
    }
    result_t answer = ozu::sOk;
    // Stays null outside the timer test, and the recorded time is then 0. When set, it has to
    // outlive the last run.
    platform::TimerClock* clock = nullptr;
    std::mutex mutex;
    std::condition_variable asked;
    std::vector<ozu::types::string16_t> ids;
    std::vector<int64_t> times;
};

// Copies each record it takes; every call is written down.
class FakeSink final : public vorn_test::StackObject<ixa::IStatisticsCollector> {
public:
    result_t Clear(const ozu::types::string16_t&) override { return ozu::eNotImplemented; }
    result_t Put(const ozu::anydescrptr_t& record, const ozu::types::string16_t& id) override {
        // The descriptor carries an untyped object pointer, and this id is what shows that the
        // cast below is to the right type. The same number, written as text, is the id the sender
        // passes along.
        EXPECT_EQ(record.meta->id, 0x704879E1u);
        records.push_back(*static_cast<const ProductComponentsInfo*>(record.object));
        // The id is narrowed character by character, which is exact for the plain ASCII ids used
        // here. The record and this line are kept even when putResult is a failure.
        calls.push_back("put " + std::string(id.begin(), id.end()));
        return putResult;
    }
    std::vector<ProductComponentsInfo> records;
    // Refers to the fixture's log, which FakeSubmitter shares, so a put and a submit show up in
    // the order they were made.
    std::vector<std::string>& calls;
    result_t putResult = ozu::sOk;
    explicit FakeSink(std::vector<std::string>& log) : calls(log) {}
};

class FakeSubmitter final : public vorn_test::StackObject<ixa::IStatisticsSubmitter> {
public:
    explicit FakeSubmitter(std::vector<std::string>& log) : calls(log) {}
    result_t Submit(const ozu::types::string16_t& id) override {
        calls.push_back("submit " + std::string(id.begin(), id.end()));
        return ozu::sOk;
    }
    std::vector<std::string>& calls;
};

class FakeStartupData final : public vorn_test::StackObject<IStartupDataProvider> {
public:
    const loader::StartupData& GetStartupData() override { return data; }
    loader::StartupData data;
};

class FakeAppInfo final : public vorn_test::StackObject<IAppInfoProvider> {
public:
    result_t GetAppInfo(AppInfo& out) const override {
        // The information is handed out along with a failure code too, so the sender has to look
        // at the code.
        out = info;
        return result;
    }
    AppInfo info;
    result_t result = ozu::sOk;
};

class FakeSwitch final : public vorn_test::StackObject<IQelIxaSwitch> {
public:
    // The answer is fixed at yes; the tests get the opposite case by refusing this interface in
    // the locator.
    result_t IsIxaInUse() override { return ozu::sOk; }
};

// The platform's timer, with each Set written down: the delay and the clock's reading.
class WatchedTimer final : public vorn_test::StackObject<ozu::ITimer> {
public:
    WatchedTimer(ozu::ITimer* timer, platform::TimerClock& clock) : m_timer(timer), m_clock(clock) {}
    result_t Set(ozu::IRunnable* action, uint32_t delayMs) override {
        // The real timer is armed before the call is written down. A test that has seen the entry
        // can therefore move the clock, knowing that the action is already set.
        const result_t result = m_timer->Set(action, delayMs);
        std::lock_guard lock(mutex);
        sets.push_back({m_clock.NowMs(), delayMs});
        changed.notify_all();
        return result;
    }
    // The sender is expected to arm itself again with a single Set after each run, so the periodic
    // calls are refused.
    result_t SetPeriodic(ozu::IRunnable*, uint32_t) override { return ozu::eNotImplemented; }
    result_t SetPeriodicAfter(ozu::IRunnable*, uint32_t, uint32_t) override { return ozu::eNotImplemented; }
    result_t IsSet(ozu::IRunnable* action) override { return m_timer->IsSet(action); }
    result_t Cancel(ozu::IRunnable* action) override { return m_timer->Cancel(action); }
    // Once count Sets were made.
    void WaitForSets(size_t count) {
        std::unique_lock lock(mutex);
        // Counts from the timer's creation and entries are never removed, so waiting for a number
        // already reached returns at once. The 60 seconds are real time and only end a hang; after
        // a timeout the test goes on with a recorded failure.
        EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return sets.size() >= count; })) << "no re-arm";
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int64_t, uint32_t>> sets;  // when, delay

private:
    ozu::ITimer* m_timer;
    platform::TimerClock& m_clock;
};

// The fakes live as members and the sender is declared last, so it is destroyed before anything it
// uses.
class StatisticsSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ixa_statistics_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // Nothing exists at this path in the new folder, so the GUI counts as missing until a test
        // creates an entry there.
        m_sources.guiProgram = m_folder + "/vorn-gui";
        m_locator.Offer<ixa::IStatisticsGate>(&m_gate)
            .Offer<ixa::IStatisticsCollector>(&m_sink)
            .Offer<ixa::IStatisticsSubmitter>(&m_submitter)
            .Offer<IStartupDataProvider>(&m_startup)
            .Offer<IAppInfoProvider>(&m_appInfo)
            .Offer<IQelIxaSwitch>(&m_switch);
    }
    void TearDown() override {
        // The sender is released before the folder that its sources point into is removed.
        m_sender.reset();
        fs::remove_all(m_folder);
    }

    // A sender that is not armed: SendStatistics is called by the test.
    IxaLinStatisticsSender& Sender() {
        // Each call replaces the previous sender, so anything the old one remembered between runs
        // is gone. Changes to m_sources belong before this call.
        m_sender = ozu::objptr_t<IxaLinStatisticsSender>(
            new ozu::Object<IxaLinStatisticsSender, ozu::SimpleObjectFactory>(&m_locator, m_sources), false);
        return *m_sender;
    }
    // Runs a new sender once and returns its record. The reference points into the sink's vector,
    // so the next put may invalidate it; finish with one record before asking for another.
    const ProductComponentsInfo& Sent() {
        EXPECT_EQ(Sender().SendStatistics(), ozu::sOk);
        // ASSERT macros need a function that returns void, so this one can only record the
        // failure.
        EXPECT_FALSE(m_sink.records.empty());
        return m_sink.records.back();
    }
    uint32_t StatusOf(const ProductComponentsInfo& record, const char* name) {
        for (const auto& component : record.componentsInfo) {
            if (component.componentName == name) {
                return component.status;
            }
        }
        // The 0 returned below is also a real status, so the added failure is what tells a missing
        // component from one with status 0.
        ADD_FAILURE() << "no " << name;
        return 0;
    }
    bool Traced(int32_t level, const std::string& text) {
        const auto lines = m_locator.tracer.Texts(level);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    std::string m_folder;
    // Declared before the sink and the submitter, which bind references to it in their
    // initializers.
    std::vector<std::string> m_calls;
    bool m_inside = false;
    IxaStatisticsSources m_sources{.readInstallDate =
                                       [](int64_t& ticks) {
                                           // Ticks are 100 nanoseconds long, 10000000 to a second,
                                           // counted here from 1970. The product needs 64 bits.
                                           ticks = 1700000000LL * 10000000;  // 2023-11-14 22:13:20 UTC
                                           return ozu::sOk;
                                       },
                                   .guiProgram = {},
                                   .insideContainer = [this] { return m_inside; }};
    vorn_test::ComponentLocator m_locator;
    FakeGate m_gate;
    FakeSink m_sink{m_calls};
    FakeSubmitter m_submitter{m_calls};
    FakeStartupData m_startup;
    FakeAppInfo m_appInfo;
    FakeSwitch m_switch;
    ozu::objptr_t<IxaLinStatisticsSender> m_sender;
};

TEST_F(StatisticsSenderTest, TheRecordCarriesTheInstallationAndTheThirteenComponents) {
    m_startup.data.language = "ru";
    // The first and last of the 16 bytes differ, so a reversed or shortened id would be noticed.
    m_startup.data.machineId.bytes[0] = 0xAB;
    m_startup.data.machineId.bytes[15] = 0x01;
    // A running component with availability 1 gets status 1, and availability 9 gets 7. Components
    // left untouched, such as the web protection, come out as 0.
    m_appInfo.info.components[AppInfo::FileMonitoring] = {true, 1};
    m_appInfo.info.components[AppInfo::SystemWatcher] = {false, 9};
    const ProductComponentsInfo& record = Sent();
    EXPECT_EQ(m_calls, (std::vector<std::string>{"put 0x704879e1", "submit 0x704879e1"}));
    ASSERT_EQ(m_gate.ids.size(), 1u);
    EXPECT_EQ(m_gate.ids[0], u"0x704879e1");
    EXPECT_EQ(record.base.ProdInstYear, 2023);
    EXPECT_EQ(record.base.ProdInstMonth, 11);
    EXPECT_EQ(record.base.ProdInstDay, 14);
    EXPECT_EQ(record.base.ProdLocalization, 690);
    EXPECT_TRUE(record.base.UseIxa);
    EXPECT_EQ(record.base.RealAppId, 2337u);
    ASSERT_EQ(record.base.MachineId.size(), 16u);
    EXPECT_EQ(record.base.MachineId[0], 0xAB);
    EXPECT_EQ(record.base.MachineId[15], 0x01);
    // The install time is 22:13:20, yet the hour stays 0: the record carries the date alone.
    EXPECT_EQ(record.base.ProdInstHour, 0);
    EXPECT_FALSE(record.base.ConnectedToTolm.has_value());
    EXPECT_FALSE(record.installMode.has_value());
    std::vector<std::string> names;
    for (const auto& component : record.componentsInfo) {
        names.emplace_back(component.componentName.c_str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "File_Threat_Protection", "Web_Threat_Protection", "System_Integrity_Monitoring",
                         "Firewall_Management", "Encryption_Guard", "Device_Control",
                         "Network_Threat_Protection", "Removable_Drives_Scan", "Behavior_Detection",
                         "Application_Control", "GUI", "Container_Security_Service", "Container_Scan"}));
    EXPECT_EQ(StatusOf(record, "File_Threat_Protection"), 1u);
    EXPECT_EQ(StatusOf(record, "Behavior_Detection"), 7u);
    EXPECT_EQ(StatusOf(record, "Web_Threat_Protection"), 0u);
    // Status 5 stands here for a part that is absent: there is no file at the GUI's path and the
    // test is not inside a container. Container_Scan is 1 all the same.
    EXPECT_EQ(StatusOf(record, "GUI"), 5u);
    EXPECT_EQ(StatusOf(record, "Container_Security_Service"), 5u);
    EXPECT_EQ(StatusOf(record, "Container_Scan"), 1u);
}

TEST(StatisticsValuesTest, LanguagesPackIntoFiveBitLetters) {
    // Each letter counts from 1 and takes five bits, the first letter lowest: "en" is 5 + 14 * 32
    // = 453. Case does not matter, and the part from the hyphen on is dropped, so "zh-hans" is 26
    // + 8 * 32 = 282.
    const std::pair<const char*, uint16_t> cases[] = {
        {"en", 453},
        {"ru", 690},
        {"zh-hans", 282},
        {"de", 164},
        {"", 0},
        {"EN", 453},
        {"fra", 6 + 18 * 32 + 1 * 1024},
    };
    for (const auto& [language, packed] : cases) {
        EXPECT_EQ(PackLocalization(language), packed) << language;
    }
}

TEST(StatisticsValuesTest, ComponentStatusFollowsTheAvailability) {
    struct Case {
        bool running;
        uint32_t availability;
        uint32_t status;
    };
    // The running flag decides between 1 and 3 at availability 1, the one value tried with both
    // states. The values 5 to 8 share status 4, 9 and 10 share 7, and 0, 2 and 11 give 0.
    const Case cases[] = {{true, 1, 1},   {false, 1, 3}, {true, 4, 6}, {false, 5, 4},
                          {true, 6, 4},   {true, 7, 4},  {true, 8, 4}, {true, 9, 7},
                          {false, 10, 7}, {true, 0, 0},  {true, 2, 0}, {true, 11, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ComponentStatus(c.running, c.availability), c.status) << c.running << " " << c.availability;
    }
}

TEST_F(StatisticsSenderTest, TheGuiCountsWhenAnythingIsAtItsPathAndTheContainerWhenInsideOne) {
    EXPECT_EQ(StatusOf(Sent(), "GUI"), 5u);
    // The link's target does not exist, so a check that follows links would find nothing; the
    // entry itself is what has to count.
    fs::create_symlink(m_folder + "/nowhere", m_sources.guiProgram);
    m_inside = true;
    const ProductComponentsInfo& record = Sent();
    EXPECT_EQ(StatusOf(record, "GUI"), 1u);
    EXPECT_EQ(StatusOf(record, "Container_Security_Service"), 1u);
}

TEST_F(StatisticsSenderTest, TheContainerIsAskedAtTheFirstRunOnly) {
    // One sender makes both runs, because Sent would build a new one that has to ask again.
    IxaLinStatisticsSender& sender = Sender();
    // Set after the sender was built, so a status of 1 also shows that the question is put during
    // the run and not at construction.
    m_inside = true;
    EXPECT_EQ(sender.SendStatistics(), ozu::sOk);
    m_inside = false;
    EXPECT_EQ(sender.SendStatistics(), ozu::sOk);
    EXPECT_EQ(StatusOf(m_sink.records.back(), "Container_Security_Service"), 1u);
}

TEST_F(StatisticsSenderTest, AnUnknownInstallDateIsTheFirstDayOf1601) {
    // A failed read does not stop the run: the record is still sent, with the earliest date and a
    // warning.
    m_sources.readInstallDate = [](int64_t&) { return ozu::eFail; };
    const ProductComponentsInfo& record = Sent();
    EXPECT_EQ(record.base.ProdInstYear, 1601);
    EXPECT_EQ(record.base.ProdInstMonth, 1);
    EXPECT_EQ(record.base.ProdInstDay, 1);
    EXPECT_TRUE(Traced(ozu::eTraceWarning, "Cannot get product install date"));
}

TEST_F(StatisticsSenderTest, WithoutAGateOrWhenItSaysNoNothingIsReadOrSent) {
    m_gate.answer = ozu::sFalse;
    EXPECT_EQ(Sender().SendStatistics(), ozu::sFalse);
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "No need to send ixa stat"));
    // A gate that cannot be found counts as a refusal and gives the same result code.
    m_locator.Refuse<ixa::IStatisticsGate>();
    EXPECT_EQ(Sender().SendStatistics(), ozu::sFalse);
    EXPECT_TRUE(m_calls.empty());
    // The startup data was not even looked up, so the gate comes before any gathering.
    EXPECT_EQ(m_locator.Fetches<IStartupDataProvider>(), 0);
}

// The stages build on each other: what was refused or made to fail earlier stays so for the rest
// of the test.
TEST_F(StatisticsSenderTest, AFailedPutIsNotSubmittedAndMissingPartsStopOrNot) {
    m_sink.putResult = ozu::eFail;
    // A failed put costs the submit but not the run, which still reports success.
    EXPECT_EQ(Sender().SendStatistics(), ozu::sOk);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"put 0x704879e1"}));

    m_locator.Refuse<IQelIxaSwitch>();
    // The put still fails here, but the sink copies the record before it returns, so the record
    // can be examined.
    EXPECT_FALSE(Sent().base.UseIxa);
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "IxaSwitch is not found, assume IXA is disabled"));

    m_locator.Refuse<ixa::IStatisticsCollector>().Refuse<ixa::IStatisticsSubmitter>();
    m_calls.clear();
    EXPECT_EQ(Sender().SendStatistics(), ozu::sOk);
    EXPECT_TRUE(m_calls.empty());

    // Unlike the collector and the submitter, the application information is required, and its
    // failure code becomes the result of the run.
    m_appInfo.result = ozu::eAccessDenied;
    EXPECT_EQ(Sender().SendStatistics(), ozu::eAccessDenied);
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot get application info") ||
                m_locator.tracer.Texts(ozu::eTraceError).back().ends_with("Cannot get application info"));
    m_locator.Refuse<IStartupDataProvider>(ozu::eNoInterface);
    // The application information would still fail with eAccessDenied, so this code shows that the
    // startup data is fetched first.
    EXPECT_EQ(Sender().SendStatistics(), ozu::eNoInterface);
}

TEST_F(StatisticsSenderTest, RunsFiveMinutesAfterItsStartThenADayAfterEachRun) {
    auto clock = std::make_shared<platform::ManualClock>();
    ozu::objptr_t<ozu::ITimer> platformTimer;
    ASSERT_EQ(platform::CreateTimer(&m_locator, platformTimer.Ref(), clock), ozu::sOk);
    WatchedTimer timer(platformTimer.get(), *clock);
    // The timer has to be offered before CreateInstance, which looks it up to arm the first run.
    m_locator.Offer<ozu::ITimer>(&timer);
    m_gate.clock = clock.get();
    m_gate.answer = ozu::sFalse;  // a run the gate refuses still arms the next one
    ASSERT_EQ(ozu::CreateInstance(&m_locator, m_sender.Ref()), ozu::sOk);
    timer.WaitForSets(1);
    // The first step stops one millisecond short of five minutes. A run that came too early would
    // be recorded at 299999 instead of 300000.
    clock->Advance(299999);
    clock->Advance(1);
    for (size_t day = 1; day <= 2; ++day) {
        // On day 1 this waits for the second Set, made by the run at 300000; moving the clock
        // before it would shift the next run's time.
        timer.WaitForSets(day + 1);  // re-armed at the end of the run
        clock->Advance(86400000);
    }
    timer.WaitForSets(4);
    // The sender must be gone before the local timer and clock are, as the fixture would otherwise
    // keep it longer. The day that follows shows that a released sender does not run again: the
    // gate's list stays at three times.
    m_sender.reset();
    clock->Advance(86400000);
    {
        std::lock_guard lock(m_gate.mutex);
        EXPECT_EQ(m_gate.times, (std::vector<int64_t>{300000, 300000 + 86400000, 300000 + 2 * 86400000LL}));
    }
    std::lock_guard lock(timer.mutex);
    // Four Sets for three runs: one at the start with the five minute delay, then one of 24 hours,
    // 86400000 milliseconds, at the clock reading of each run.
    EXPECT_EQ(timer.sets, (std::vector<std::pair<int64_t, uint32_t>>{{0, 300000},
                                                                     {300000, 86400000},
                                                                     {300000 + 86400000, 86400000},
                                                                     {300000 + 2 * 86400000LL, 86400000}}));
}

TEST_F(StatisticsSenderTest, WithoutATimerNothingIsArmed) {
    m_locator.Refuse<ozu::ITimer>(ozu::eNoInterface);
    // The lookup's own code comes back from creation, so a sender that cannot be armed is not
    // created.
    EXPECT_EQ(ozu::CreateInstance(&m_locator, m_sender.Ref()), ozu::eNoInterface);
    EXPECT_FALSE(m_locator.tracer.Texts(ozu::eTraceError).empty());
    EXPECT_TRUE(m_locator.tracer.Texts(ozu::eTraceError).back().ends_with("Cannot acquire timer interface"));
}

}  // namespace
}  // namespace qel
