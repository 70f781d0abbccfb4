/*
 * Checks the component that creates or deletes one start-up scan task according to the MDR status
 * carried by bus events. A test delivers an event through the fake bus, and the creator answers by
 * calling a fake task manager that keeps tasks and schedules in maps. The tests then read those
 * maps, the call counters and the trace. Status 1 creates the task if it is missing, status 0
 * deletes it, and other values do nothing. The bus gets success in each of these cases, even when
 * the work behind it failed, so the failures are looked for in the trace.
 */
#include "product_bl/mdr_cas_task_creator/mdr_cas_task_creator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "qel_common/settings/scan_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_event_bus.h"
#include "tests/support/fake_locator.h"

namespace qel {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;
using types::AdditionalName;
using types::EventName;

// Tasks by name, with the schedules they were created with.
class FakeTaskManager final : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
public:
    result_t GetTaskInfo(const ozu::types::string16_t& name, core::TaskInfo& info,
                         const ozu::optional_t<UserCred>&) override {
        const auto found = tasks.find(name);
        // This answer is what leads the creator to make the task; a found task is left alone.
        if (found == tasks.end()) {
            return ozu::eNotFound;
        }
        info = found->second;
        return ozu::sOk;
    }
    result_t CreateTaskWithSchedule(core::TaskInfo& info, const settings::TaskSchedule& schedule) override {
        // The map would hide a second creation under the same name, so the calls are counted
        // separately.
        ++creations;
        tasks[info.taskName] = info;
        schedules[info.taskName] = schedule;
        return ozu::sOk;
    }
    result_t DeleteTask(const ozu::types::string16_t& name, const ozu::optional_t<UserCred>&) override {
        // Counts attempts, including those for a task that does not exist. Success needs the name
        // in both maps, which CreateTaskWithSchedule fills together.
        ++deletions;
        return tasks.erase(name) == 1 && schedules.erase(name) == 1 ? ozu::sOk : ozu::eNotFound;
    }

    std::map<ozu::types::string16_t, core::TaskInfo> tasks;
    std::map<ozu::types::string16_t, settings::TaskSchedule> schedules;
    int creations = 0;
    int deletions = 0;
};

constexpr char16_t kTask[] = u"Mdr_Autostart_Scan";

// Each status becomes a field of its own, in the given order. An empty list gives an event without
// a status, and two values give two competing fields.
Event MdrEvent(std::vector<variant_t> statuses, EventName::Type type = EventName::MdrStatusChanged) {
    Event event(type, types::DangerLevel::Informational, types::Initiator::Product);
    for (auto& status : statuses) {
        event.additionalFields.push_back({AdditionalName::MdrStatus, std::move(status)});
    }
    return event;
}

variant_t Text(const char* text) {
    return variant_t::Make<VariantType::String8>(ozu::types::string8_t(text));
}

class MdrCasTaskCreatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The offers come first, because the creator subscribes to the bus in its constructor and
        // throws if it cannot.
        m_locator.Offer<IEventsSubscription>(&m_bus).Offer<IQelTaskManager>(&m_tasks);
        m_creator = ozu::objptr_t<MdrCasTaskCreator>(
            new ozu::Object<MdrCasTaskCreator, ozu::SimpleObjectFactory>(&m_locator), false);
    }
    // Releases the creator while the fakes are still alive. A test that has already reset it loses
    // nothing by the second reset.
    void TearDown() override { m_creator.reset(); }

    result_t Deliver(std::vector<variant_t> statuses, EventName::Type type = EventName::MdrStatusChanged) {
        return m_bus.Deliver(MdrEvent(std::move(statuses), type));
    }
    bool TaskExists() const { return m_tasks.tasks.count(kTask) == 1; }
    // Counts whole lines that are equal to the text, so a test can require a message exactly once
    // or not at all.
    int Traced(int32_t level, const std::string& text) const {
        int count = 0;
        for (const auto& line : m_locator.tracer.Texts(level)) {
            count += line == text ? 1 : 0;
        }
        return count;
    }

    // Has to be declared before m_locator, which is built from its locator. Wrapping the task's
    // settings needs the services found there.
    testing::SettingsServices m_services;
    vorn_test::ComponentLocator m_locator{m_services.Locator()};
    vorn_test::FakeEventsSubscription m_bus;
    FakeTaskManager m_tasks;
    ozu::objptr_t<MdrCasTaskCreator> m_creator;
};

TEST_F(MdrCasTaskCreatorTest, SubscribesItsReceiverToTheAgentsStatusUntilReleased) {
    EXPECT_TRUE(m_bus.Follows(EventName::MdrStatusChanged, u"MdrCasTaskCreator"));
    m_creator.reset();
    EXPECT_EQ(m_bus.receiver, nullptr);
    EXPECT_EQ(m_bus.References(), 0u);
}

TEST_F(MdrCasTaskCreatorTest, ActiveCreatesTheStartupScanOnceAndLeavesItAsItIsAfterwards) {
    // The start time depends on the clock at the moment of creation, which the test cannot see. It
    // takes the time before and after, and accepts a schedule made from either one.
    const int64_t before = ozu::datetime::GetSystemTime();
    ASSERT_EQ(Deliver({variant_t::Make<VariantType::UInt32>(1u)}), ozu::sOk);
    ASSERT_TRUE(TaskExists());
    const core::TaskInfo& task = m_tasks.tasks[kTask];
    EXPECT_EQ(task.taskType, u"ODS");
    const auto& scan = testing::Held<settings::ODSSettings>(task.settings);
    // The scope names the root folder, but files, boot sectors and memory are switched off below.
    // What remains to be scanned is the start-up objects.
    ASSERT_EQ(scan.scope.areas.size(), 1u);
    EXPECT_EQ(scan.scope.areas[0].name, u"All objects");
    EXPECT_EQ(scan.scope.areas[0].path, "/");
    EXPECT_EQ(scan.scanPriority, types::ScanPriority::Idle);
    EXPECT_FALSE(scan.scanFiles);
    EXPECT_FALSE(scan.scanBootSectors);
    EXPECT_FALSE(scan.scanComputerMemory);
    EXPECT_TRUE(scan.scanStartupObjects);
    const settings::TaskSchedule& schedule = m_tasks.schedules[kTask];
    // The rule is hourly although the scan runs daily: the start time string ends in ";24", the
    // number of hours between runs.
    EXPECT_EQ(schedule.ruleType, settings::ScheduleRule::Hourly);
    EXPECT_EQ(schedule.randomInterval, 0u);
    EXPECT_FALSE(schedule.runMissedStartRules);
    const int64_t after = ozu::datetime::GetSystemTime();
    EXPECT_TRUE(schedule.startTime == MdrScanStartTime(before) ||
                schedule.startTime == MdrScanStartTime(after));

    // Changed meanwhile: the second Active finds the task and keeps it.
    m_tasks.schedules[kTask].randomInterval = 7;
    // Sent as a 64-bit value this time, so both unsigned widths are covered. The altered interval
    // of 7 would be gone if the task had been created again.
    EXPECT_EQ(Deliver({variant_t::Make<VariantType::UInt64>(uint64_t{1})}), ozu::sOk);
    EXPECT_EQ(m_tasks.creations, 1);
    EXPECT_EQ(m_tasks.schedules[kTask].randomInterval, 7u);
    EXPECT_EQ(Traced(ozu::eTraceDebug, "Mdr_Autostart_Scan already exists, skip"), 1);
}

// Text is read as an unsigned number and must be a number from its first to its last character.
// "+1" reads as 1 and "-0" as 0, while "-1" wraps to a huge value that is neither. Signed values
// are ignored whatever they hold, and of several status fields the first decides: 2 followed by 1
// does nothing.
TEST_F(MdrCasTaskCreatorTest, OnlyAnUnsignedOneOrZeroCreatesOrDeletes) {
    struct Case {
        const char* what;
        std::vector<variant_t> statuses;
        int creations;
        int deletions;
    };
    const Case cases[] = {
        {"text 1", {Text("1")}, 1, 0},
        {"text +1", {Text("+1")}, 1, 0},
        {"UTF-16 text 1", {variant_t::Make<VariantType::String16>(ozu::types::string16_t(u"1"))}, 1, 0},
        {"text 0", {Text("0")}, 0, 1},
        {"text -0", {Text("-0")}, 0, 1},
        {"unsigned 0", {variant_t::Make<VariantType::UInt32>(0u)}, 0, 1},
        {"signed 1", {variant_t::Make<VariantType::Int32>(1)}, 0, 0},
        {"signed 64-bit 1", {variant_t::Make<VariantType::Int64>(int64_t{1})}, 0, 0},
        {"a blank before", {Text(" 1")}, 0, 0},
        {"a blank after", {Text("1 ")}, 0, 0},
        {"a word", {Text("one")}, 0, 0},
        {"empty text", {Text("")}, 0, 0},
        {"-1 wraps around", {Text("-1")}, 0, 0},
        {"NotCertified", {variant_t::Make<VariantType::UInt32>(2u)}, 0, 0},
        {"an empty value", {variant_t()}, 0, 0},
        {"no field", {}, 0, 0},
        {"the first field counts", {Text("2"), Text("1")}, 0, 0},
        {"the first field counts, the second not", {Text("1"), Text("0")}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in place, so the pointer the locator holds stays valid while the maps and
        // counters start empty for each case.
        m_tasks = FakeTaskManager();
        EXPECT_EQ(Deliver(c.statuses), ozu::sOk);
        EXPECT_EQ(m_tasks.creations, c.creations);
        // The cases with status 0 find no task to delete, and still count 1, because the fake
        // counts the attempt.
        EXPECT_EQ(m_tasks.deletions, c.deletions);
    }
    m_tasks = FakeTaskManager();
    // The right status under another event type must have no effect.
    EXPECT_EQ(Deliver({Text("1")}, EventName::BasesApplied), ozu::sOk);
    EXPECT_EQ(m_tasks.creations, 0);
}

// The first 0 removes the task without a warning. The second finds nothing to remove, which is
// worth a warning in the trace but is no failure for the bus.
TEST_F(MdrCasTaskCreatorTest, InactiveDeletesTheTaskAndTracesAMissingOne) {
    ASSERT_EQ(Deliver({Text("1")}), ozu::sOk);
    ASSERT_TRUE(TaskExists());
    EXPECT_EQ(Deliver({variant_t::Make<VariantType::UInt32>(0u)}), ozu::sOk);
    EXPECT_FALSE(TaskExists());
    EXPECT_EQ(Traced(ozu::eTraceWarning, "Cannot delete Mdr_Autostart_Scan"), 0);
    EXPECT_EQ(Deliver({variant_t::Make<VariantType::UInt32>(0u)}), ozu::sOk);
    EXPECT_EQ(Traced(ozu::eTraceWarning, "Cannot delete Mdr_Autostart_Scan"), 1);
}

TEST_F(MdrCasTaskCreatorTest, WithoutTheTaskManagerEachCallReturnsTheFailureAndTheBusGetsZero) {
    // Refused after construction, which shows that the task manager is looked up at each call.
    m_locator.Refuse<IQelTaskManager>(ozu::eNoInterface);
    // The object on the bus is the implementation itself, so its two operations can be called
    // directly. They return the lookup failure, while the same failure reached through an event is
    // turned into success.
    auto* impl = static_cast<MdrCasTaskCreatorImpl*>(m_bus.receiver);
    EXPECT_EQ(impl->CreateMdrCasTask(), ozu::eNoInterface);
    EXPECT_EQ(impl->DeleteMdrCasTask(), ozu::eNoInterface);
    EXPECT_EQ(Deliver({Text("1")}), ozu::sOk);
    const auto errors = m_locator.tracer.Texts(ozu::eTraceError);
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 tests for a prefix. The expected text pins the number after the module
    // name and the checked expression, so a change to either in the trace has to be carried over
    // here.
    EXPECT_EQ(errors.back().rfind("product_bl/mdr_cas_task_creator:82(ozu::GetInterface(sl, tm.Ref())),", 0),
              0u);
    EXPECT_TRUE(errors.back().ends_with("Cannot get IQelTaskManager interface"));
}

TEST_F(MdrCasTaskCreatorTest, AnExceptionWhileTheTaskIsBuiltIsTracedAndTheBusGetsZero) {
    // Without the settings' meta information the task's settings cannot be wrapped.
    vorn_test::ComponentLocator bare;
    FakeTaskManager tasks;
    vorn_test::FakeEventsSubscription bus;
    bare.Offer<IEventsSubscription>(&bus).Offer<IQelTaskManager>(&tasks);
    {
        // The inner scope releases the creator before the checks, while the local fakes are still
        // there.
        const ozu::objptr_t<MdrCasTaskCreator> creator(
            new ozu::Object<MdrCasTaskCreator, ozu::SimpleObjectFactory>(&bare), false);
        // The exception must end inside the receiver: the bus sees success, no task is made, and
        // an error is traced.
        EXPECT_EQ(bus.Deliver(MdrEvent({Text("1")})), ozu::sOk);
    }
    EXPECT_EQ(tasks.creations, 0);
    EXPECT_FALSE(bare.tracer.Texts(ozu::eTraceError).empty());
}

TEST_F(MdrCasTaskCreatorTest, ConstructionFailsWithoutTheSubscriptionOrWhenItIsRefused) {
    vorn_test::ComponentLocator bare;
    bare.Refuse<IEventsSubscription>();
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THROW((ozu::Object<MdrCasTaskCreator, ozu::SimpleObjectFactory>(&bare)),
                 ozu::CheckResultFailedException);
    vorn_test::FakeEventsSubscription refusing;
    refusing.subscribeResult = ozu::eAccessDenied;
    bare.Offer<IEventsSubscription>(&refusing);
    EXPECT_THROW((ozu::Object<MdrCasTaskCreator, ozu::SimpleObjectFactory>(&bare)),
                 ozu::CheckResultFailedException);
    // The refused constructor must not leave a reference on the bus behind.
    EXPECT_EQ(refusing.References(), 0u);
}

TEST(MdrScanStartTimeTest, StartsHalfAnHourLaterInLocalTimeAndRepeatsDaily) {
    const char* zone = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = zone == nullptr ? "" : zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    tm fields{};
    // tm counts years from 1900 and months from 0, so this is 9 March 2024, 23:45. Half an hour
    // later is 00:15 on 10 March, which makes the expected text cover the change of day as well.
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 2;
    fields.tm_mday = 9;
    fields.tm_hour = 23;
    fields.tm_min = 45;
    EXPECT_EQ(MdrScanStartTime(ozu::datetime::FromBrokenDownTime(fields)), u"2024/Mar/10 00:15:00;24");
    // A variable that was not set is removed again. Setting it to an empty text would select UTC
    // instead of the system's zone.
    if (zone == nullptr) {
        ::unsetenv("TZ");
    } else {
        ::setenv("TZ", saved.c_str(), 1);
    }
    ::tzset();
}

}  // namespace
}  // namespace qel
