/*
 * Drives the task manager through its public interface and checks each effect by reading it back
 * with a separate call. The base fixture owns the services and the manager built on them, so
 * settings, protection level and statistics changed in one test do not reach the next through
 * these objects. Runs are asynchronous: a test starts a task, waits at the services' publisher for
 * the Stopped event of that task, and only then reads statistics. A derived fixture adds
 * application settings and a small folder for one-off scans, whose tasks live as long as their
 * holder. Fakes registered in the services' root supply event history, settings and subscriptions.
 */
#include "platform/task_manager/task_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <unistd.h>

#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "tests/platform/task_manager/task_services.h"

namespace platform {
namespace {

using ozu::types::string16_t;
using qel::types::TaskState;
using namespace qel::task_manager;

// Two tasks that tests expect to find without creating them: an on-demand scan of type ODS and a
// resident task of type OAS. Starting, scheduling and container mode treat the two differently, so
// most rules are tested on one against the other.
constexpr char16_t kScan[] = u"Scan_My_Computer";
constexpr char16_t kProtection[] = u"File_Threat_Protection";

// Packs a single name and value pair for the record with the given id. The value stays text, so a
// malformed one such as "Perhaps" gets as far as the manager, which has to judge it.
qel::settings::SettingsChangeList Changes(ozu::types::serid_t record, const char* name, const char* value) {
    qel::settings::SettingsChangeList changes;
    changes.serId = record;
    changes.changes.push_back({ozu::types::string8_t(name), ozu::types::string8_t(value)});
    return changes;
}

// GoogleTest builds a new fixture object for each test, so the services and the manager are
// created anew each time.
class TaskManagerTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, which is why tests use
    // m_manager without checking it for null.
    void SetUp() override {
        task_manager::EngineOptions options;
        options.storePath = m_services.StorePath();
        ASSERT_EQ(CreateTaskManager(m_services.Locator(), std::move(options), m_manager.Ref()), ozu::sOk);
    }

    // Points the on-demand scan at a tree of three files.
    void ScanSmallTree() {
        // The assertions in this helper return from the helper alone; the calling test goes on
        // after a failure here.
        const auto tree = m_services.Folder() / "tree";
        std::filesystem::create_directories(tree / "a");
        // One file lies in a subfolder, so a count of three also shows that the scan descends.
        // Each file holds its own name as text, so none is empty.
        for (const char* file : {"one", "two", "a/three"}) {
            std::ofstream(tree / file) << file;
        }
        ozu::any_struct_t settings;
        ASSERT_EQ(m_manager->GetSettings(kScan, settings), ozu::sOk);
        // The settings are read, changed in one field and written back whole, which keeps the
        // other values as they were. This needs at least one area in the scope; only the first is
        // redirected.
        ozu::anydescrptr_cast<qel::settings::ODSSettings>(settings)->scope.areas.front().path =
            ozu::types::string8_t(tree.string().c_str());
        qel::SettingsValidationResult validation;
        ASSERT_EQ(m_manager->SetSettings3(kScan, settings, validation, {}), ozu::sOk);
        EXPECT_EQ(validation.result, ozu::sOk);
    }

    // Starts the task and waits for the end of that run; its runtime id.
    std::uint64_t RunToTheEnd(const char16_t* task) {
        // EXPECT is used throughout because the ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_EQ(m_manager->StartTask(task, {}), ozu::sOk);
        // The runtime id belongs to one run, not to the task. Matching on it keeps a Stopped event
        // of an earlier run from ending the wait when a test runs the same task twice.
        qel::core::TaskInfo info;
        EXPECT_EQ(m_manager->GetTaskInfo(task, info, {}), ozu::sOk);
        EXPECT_TRUE(m_services.Publisher().WaitFor([&](const qel::Event& event) {
            return task_manager::testing::StateOf(event) == static_cast<int>(TaskState::Stopped) &&
                   task_manager::testing::RuntimeIdOf(event) == info.runtimeTaskId;
        }));
        return info.runtimeTaskId;
    }

    // Declared before the manager, so it is destroyed after it: the manager's reference is
    // released while the services still exist.
    task_manager::testing::TaskServices m_services;
    ozu::objptr_t<TaskManager> m_manager;
};

// The calls share their output objects, and these are checked for being untouched as well as the
// return codes.
TEST_F(TaskManagerTest, EveryMethodNamingATaskRefusesAnUnknownOne) {
    TaskManager& m = *m_manager;
    const string16_t task = u"No_Such_Task";
    ozu::any_struct_t holder;
    qel::core::TaskInfo info;
    qel::settings::TaskSchedule schedule;
    qel::SettingsValidationResult validation;
    qel::ValidationMessages messages;
    string16_t type;
    // Both changes name settings of records that exist, so the expected eNotFound has to come from
    // the unknown task name and not from the content of the change.
    const auto scanChange = Changes(ozu::meta::Described<qel::settings::ODSSettings>::kId, "ScanFiles", "No");
    const auto scheduleChange =
        Changes(ozu::meta::Described<qel::settings::TaskSchedule>::kId, "RandomInterval", "7");
    struct Case {
        const char* method;
        // The lambdas capture the locals by reference and run only in the loop below, so they all
        // write to the same validation, holder and type.
        std::function<result_t()> call;
    };
    const Case cases[] = {
        {"GetTaskInfo", [&] { return m.GetTaskInfo(task, info, {}); }},
        {"GetSettings", [&] { return m.GetSettings(task, holder); }},
        {"SetDefaultSettings", [&] { return m.SetDefaultSettings(task, {}); }},
        {"SetSettings2", [&] { return m.SetSettings2(task, scanChange, validation, {}); }},
        {"SetSettings3", [&] { return m.SetSettings3(task, holder, validation, {}); }},
        {"GetSchedule", [&] { return m.GetSchedule(task, schedule); }},
        {"SetSchedule", [&] { return m.SetSchedule(task, scheduleChange, messages, {}); }},
        {"StartTask", [&] { return m.StartTask(task, {}); }},
        {"StopTask", [&] { return m.StopTask(task, {}); }},
        {"DeleteTask", [&] { return m.DeleteTask(task, {}); }},
        {"SetTaskSchedule", [&] { return m.SetTaskSchedule(task, schedule); }},
        {"PauseTask", [&] { return m.PauseTask(task, {}); }},
        {"ResumeTask", [&] { return m.ResumeTask(task, {}); }},
        {"GetTaskType", [&] { return m.GetTaskType(task, type); }},
        {"GetStatistic", [&] { return m.GetStatistic(task, holder, {}); }},
        {"DeleteStatistic",
         [&] {
             return m.DeleteStatistic(qel::TaskStatistic{task, 0});
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), ozu::eNotFound) << c.method;
        // The result is not reset between cases. Once a call changes it, the later cases fail too,
        // so the first method named in the output is the one to look at.
        EXPECT_EQ(validation.result, ozu::sOk) << c.method << ": a change that reached no task is no verdict";
    }
    // GetSettings and GetStatistic both received this holder, and GetTaskType received the string;
    // a refused call leaves them empty.
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_TRUE(type.empty());
}

TEST_F(TaskManagerTest, TheUnvalidatedSettingsFormIsRefusedAndLeavesTheSettings) {
    ozu::any_struct_t before;
    ASSERT_EQ(m_manager->GetSettings(kScan, before), ozu::sOk);
    ozu::any_struct_t changed = before;
    // The stored value is true, so writing false makes an accidental save visible in the second
    // read.
    ozu::anydescrptr_cast<qel::settings::ODSSettings>(changed)->scanFiles = false;
    EXPECT_EQ(m_manager->SetSettings(kScan, changed, {}), ozu::eAccessDenied);
    // Read again from the manager, because the local copies say nothing about what was stored.
    ozu::any_struct_t after;
    ASSERT_EQ(m_manager->GetSettings(kScan, after), ozu::sOk);
    EXPECT_TRUE(ozu::anydescrptr_cast<qel::settings::ODSSettings>(after)->scanFiles);
}

// Each case is checked in three places that must agree: the return code, the verdict in the
// validation result and the value stored afterwards.
TEST_F(TaskManagerTest, SettingsChangesReportTheirVerdict) {
    struct Case {
        const char* name;
        const char* value;
        bool taken;
    };
    const auto ods = ozu::meta::Described<qel::settings::ODSSettings>::kId;
    for (const Case& c : {Case{"ScanFiles", "No", true}, Case{"ScanFiles", "Perhaps", false},
                          Case{"NoSuchSetting", "1", false}}) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Restores the defaults before each case. Without it the first case would leave scanFiles
        // false, and the two refused cases, which expect true, would fail.
        ASSERT_EQ(m_manager->SetDefaultSettings(kScan, {}), ozu::sOk);
        qel::SettingsValidationResult validation;
        const result_t result = m_manager->SetSettings2(kScan, Changes(ods, c.name, c.value), validation, {});
        EXPECT_EQ(OZU_SUCCEEDED(result), c.taken);
        EXPECT_EQ(OZU_SUCCEEDED(validation.result), c.taken);
        // On refusal both codes must be identical. On acceptance they only have to be successes,
        // so they may differ from each other.
        if (!c.taken) {
            EXPECT_EQ(validation.result, result);
        }
        ozu::any_struct_t settings;
        ASSERT_EQ(m_manager->GetSettings(kScan, settings), ozu::sOk);
        // For "ScanFiles=No" taken is true and the stored value must be false; for "Perhaps" and
        // for the unknown name taken is false and the default true must remain.
        EXPECT_EQ(ozu::anydescrptr_cast<qel::settings::ODSSettings>(settings)->scanFiles, !c.taken);
    }

    // A whole record of another task's type is not taken.
    ozu::any_struct_t update;
    // The record is one the manager itself gave out for the Update task, so only its type is wrong
    // for the scan. Here the verdict carries the error too, unlike the case of an unknown task
    // name, where it stays sOk.
    ASSERT_EQ(m_manager->GetSettings(u"Update", update), ozu::sOk);
    qel::SettingsValidationResult validation;
    EXPECT_EQ(m_manager->SetSettings3(kScan, update, validation, {}), ozu::eInvalidArgument);
    EXPECT_EQ(validation.result, ozu::eInvalidArgument);
}

TEST_F(TaskManagerTest, CreatesSchedulesAndDeletesTasks) {
    // No settings are filled in; a name and a type are enough for this way of creating a task.
    qel::core::TaskInfo custom;
    custom.taskName = u"Nightly";
    custom.taskType = u"ODS";
    qel::settings::TaskSchedule daily;
    daily.ruleType = qel::settings::ScheduleRule::Daily;
    daily.startTime = u"01:30:00;1";
    ASSERT_EQ(m_manager->CreateTaskWithSchedule(custom, daily), ozu::sOk);
    // The start time is compared as text, so the schedule must come back in the same notation in
    // which it was given.
    qel::settings::TaskSchedule schedule;
    ASSERT_EQ(m_manager->GetSchedule(u"Nightly", schedule), ozu::sOk);
    EXPECT_EQ(schedule.startTime, u"01:30:00;1");
    string16_t type;
    ASSERT_EQ(m_manager->GetTaskType(u"Nightly", type), ozu::sOk);
    EXPECT_EQ(type, u"ODS");

    qel::core::TaskInfo again;
    again.taskName = u"Nightly";
    again.taskType = u"ODS";
    qel::SettingsValidationResult validation;
    // A name already in use gives eAlreadyDone, and the id in the passed record must then equal
    // the one in the record of the first creation. A caller can thus go on with the existing task.
    EXPECT_EQ(m_manager->CreateTask(again, validation, {}), ozu::eAlreadyDone);
    EXPECT_EQ(again.taskId, custom.taskId);
    // The name is new, so the refusal comes from the type: a second task of the resident type OAS
    // cannot be created.
    qel::core::TaskInfo resident;
    resident.taskName = u"Second_Protection";
    resident.taskType = u"OAS";
    EXPECT_EQ(m_manager->CreateTask(resident, validation, {}), ozu::eInvalidArgument);

    // The same schedule was accepted for the created ODS task, so eNotSupported is about the
    // resident task and not about the schedule.
    EXPECT_EQ(m_manager->SetTaskSchedule(kProtection, daily), ozu::eNotSupported);
    // The built-in scan answers sFalse where the created task answers sOk. Callers that need to
    // know whether a task was deleted have to compare the exact code.
    EXPECT_EQ(m_manager->DeleteTask(kScan, {}), ozu::sFalse);
    EXPECT_EQ(m_manager->DeleteTask(u"Nightly", {}), ozu::sOk);
    qel::core::TaskInfo gone;
    EXPECT_EQ(m_manager->GetTaskInfo(u"Nightly", gone, {}), ozu::eNotFound);
}

// Default settings must pass for each type in the list, one setting out of range must stop
// creation, and a refused type must be told apart from refused settings.
TEST_F(TaskManagerTest, CreationChecksTheSettingsItIsGiven) {
    for (const char16_t* type :
         {u"ODS", u"Update", u"Rollback", u"ODFIM", u"ContainerScan", u"InventoryScan"}) {
        SCOPED_TRACE(task_manager::testing::Narrow16(type));
        qel::core::TaskInfo task;
        // The prefix keeps the new name clear of built-in tasks: for the type Update it gives
        // "New_Update", while "Update" is already taken and would end in eAlreadyDone.
        task.taskName = string16_t((std::u16string(u"New_") + type).c_str());
        task.taskType = type;
        ASSERT_EQ(
            qel::tools::MakeDefaultTaskSettings(m_services.Locator(), task.taskName, type, task.settings),
            ozu::sOk);
        qel::SettingsValidationResult validation;
        EXPECT_EQ(m_manager->CreateTask(task, validation, {}), ozu::sOk);
        // Warnings at most: the integrity scan's folder need not exist here.
        EXPECT_TRUE(OZU_SUCCEEDED(validation.result)) << validation.result;
    }

    qel::core::TaskInfo slow;
    slow.taskName = u"Slow";
    slow.taskType = u"ODS";
    ASSERT_EQ(qel::tools::MakeDefaultTaskSettings(m_services.Locator(), u"Slow", u"ODS", slow.settings),
              ozu::sOk);
    // The only departure from defaults that passed for this type in the loop above, which is why
    // exactly one message is expected.
    ozu::anydescrptr_cast<qel::settings::ODSSettings>(slow.settings)->scan.timeLimit = 10000;
    qel::SettingsValidationResult refused;
    EXPECT_EQ(m_manager->CreateTask(slow, refused, {}), ozu::eInvalidArgument);
    EXPECT_TRUE(OZU_FAILED(refused.result));
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0].id, qel::Msg::TimeLimitShouldNotBeGreaterThan1);
    // The refusal comes before the task is registered: its name stays unknown afterwards.
    qel::core::TaskInfo none;
    EXPECT_EQ(m_manager->GetTaskInfo(u"Slow", none, {}), ozu::eNotFound);

    // A type that cannot be created is no settings problem.
    qel::core::TaskInfo resident;
    resident.taskName = u"Second_Protection";
    resident.taskType = u"OAS";
    ASSERT_EQ(qel::tools::MakeDefaultTaskSettings(m_services.Locator(), resident.taskName, u"OAS",
                                                  resident.settings),
              ozu::sOk);
    qel::SettingsValidationResult validation;
    // The return code is the same eInvalidArgument as for the bad time limit, so the verdict alone
    // tells a caller whether the type or the settings were at fault.
    EXPECT_EQ(m_manager->CreateTask(resident, validation, {}), ozu::eInvalidArgument);
    EXPECT_EQ(validation.result, ozu::sOk);
}

// Two counts are followed side by side: the statistic of the last run, which can be deleted, and
// the totals over all scans, which deletion does not touch.
TEST_F(TaskManagerTest, ScanStatisticsCountTheLastRunUntilDeleted) {
    ScanSmallTree();
    ozu::any_struct_t before;
    // A task that has not run yet still gives a record, filled with zeros, instead of an error.
    ASSERT_EQ(m_manager->GetStatistic(kScan, before, {}), ozu::sOk);
    ASSERT_NE(ozu::anydescrptr_cast<qel::ScanTaskStatistic>(before), nullptr);
    // The id is written as a literal so that a change to the id of this record shows up here.
    EXPECT_EQ(before.meta()->id, 0xD68120EDu);
    EXPECT_EQ(ozu::anydescrptr_cast<qel::ScanTaskStatistic>(before)->scannedObjects, 0);

    const std::uint64_t run = RunToTheEnd(kScan);
    ozu::any_struct_t statistic;
    ASSERT_EQ(m_manager->GetStatistic(kScan, statistic, {}), ozu::sOk);
    // The three files of the small tree: one, two and a/three.
    EXPECT_EQ(ozu::anydescrptr_cast<qel::ScanTaskStatistic>(statistic)->scannedObjects, 3);
    EXPECT_EQ(ozu::anydescrptr_cast<qel::ScanTaskStatistic>(statistic)->detectedObjects, 0);

    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    ASSERT_EQ(m_manager->GetTaskList(tasks, {}), ozu::sOk);
    ozu::types::vector_t<ozu::anydescrptr_holder_t<void>> all;
    ASSERT_EQ(m_manager->GetStatistics(all, {}), ozu::sOk);
    // The two lists run in parallel: the statistic at index i belongs to the task at index i,
    // which the loop below relies on.
    ASSERT_EQ(all.size(), tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Tasks of other types also answer with a scan statistic. Only the scan has run, so it
        // shows 3 and the others show 0.
        const auto* record = ozu::anydescrptr_cast<qel::ScanTaskStatistic>(all[i]);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->scannedObjects, tasks[i].taskName == kScan ? 3 : 0) << i;
    }

    qel::ScanStatistic totals;
    ASSERT_EQ(m_manager->GetOdsStatistics(totals), ozu::sOk);
    EXPECT_EQ(totals.scannedObjects, 3u);
    EXPECT_EQ(totals.finishedScans, 1u);

    // Deletion is tied to one run. The id after the current one matches no run, so the call fails
    // and the record stays for the deletion that follows.
    EXPECT_EQ(m_manager->DeleteStatistic(qel::TaskStatistic{kScan, run + 1}), ozu::eNotFound);
    EXPECT_EQ(m_manager->DeleteStatistic(qel::TaskStatistic{kScan, run}), ozu::sOk);
    // Deleting brings back the state before the first run: the call succeeds and the count is 0.
    ASSERT_EQ(m_manager->GetStatistic(kScan, statistic, {}), ozu::sOk);
    EXPECT_EQ(ozu::anydescrptr_cast<qel::ScanTaskStatistic>(statistic)->scannedObjects, 0);
    ASSERT_EQ(m_manager->GetOdsStatistics(totals), ozu::sOk);
    EXPECT_EQ(totals.scannedObjects, 3u) << "the totals since the start stay";

    // The tree is unchanged, so a second run adds three more objects: 3 + 3 = 6, and 1 + 1 = 2
    // finished scans. The earlier deletion must not show in these sums.
    RunToTheEnd(kScan);
    ASSERT_EQ(m_manager->GetOdsStatistics(totals), ozu::sOk);
    EXPECT_EQ(totals.scannedObjects, 6u);
    EXPECT_EQ(totals.finishedScans, 2u);
}

TEST_F(TaskManagerTest, ProtectionLevelDecidesWhetherResidentTasksStart) {
    qel::ProtectionLevel level;
    ASSERT_EQ(m_manager->GetProtectionLevel(level), ozu::sOk);
    EXPECT_TRUE(level.protectionEnabled);
    // Switching the level off is a setting on the manager and stays until it is switched on again
    // below.
    ASSERT_EQ(m_manager->SetProtectionLevel(qel::ProtectionLevel{false}), ozu::sOk);
    ASSERT_EQ(m_manager->GetProtectionLevel(level), ozu::sOk);
    EXPECT_FALSE(level.protectionEnabled);
    struct Case {
        const char16_t* type;
        result_t expected;
    };
    // With protection off, the resident types report kProtectionDisabled and the on-demand types
    // still pass. The lower-case "oas" shows that types are compared with case: it counts as
    // unknown and not as a disabled resident type.
    for (const Case& c :
         {Case{u"OAS", kProtectionDisabled}, Case{u"Firewall", kProtectionDisabled}, Case{u"ODS", ozu::sOk},
          Case{u"Update", ozu::sOk}, Case{u"oas", ozu::eNotSupported}}) {
        EXPECT_EQ(m_manager->CheckTaskProtectionLevel(c.type), c.expected)
            << task_manager::testing::Narrow16(c.type);
    }
    // StartTask applies the same rule by itself, so a caller need not ask CheckTaskProtectionLevel
    // first.
    EXPECT_EQ(m_manager->StartTask(kProtection, {}), kProtectionDisabled);

    ASSERT_EQ(m_manager->SetProtectionLevel(qel::ProtectionLevel{true}), ozu::sOk);
    EXPECT_EQ(m_manager->CheckTaskProtectionLevel(u"OAS"), ozu::sOk);
    EXPECT_EQ(m_manager->StartTask(kProtection, {}), ozu::sOk);
    // Stops the resident task so that it is not left running when the fixture is torn down.
    EXPECT_EQ(m_manager->StopTask(kProtection, {}), ozu::sOk);
}

TEST_F(TaskManagerTest, InAContainerTheHostTasksAreNotOffered) {
    ASSERT_EQ(m_manager->AdjustFunctionalLevel(qel::FunctionalLevel{true}), ozu::sOk);
    qel::settings::FunctionalLevel level;
    ASSERT_EQ(m_manager->GetFunctionalLevel(level), ozu::sOk);
    EXPECT_TRUE(level.inContainer);
    struct Case {
        const char16_t* type;
        result_t expected;
    };
    // Container mode rules out the host types and keeps the scans. An empty type is answered like
    // an unsupported one.
    for (const Case& c :
         {Case{u"OAS", ozu::eNotSupported}, Case{u"DeviceControl", ozu::eNotSupported},
          Case{u"ODS", ozu::sOk}, Case{u"ContainerScan", ozu::sOk}, Case{u"", ozu::eNotSupported}}) {
        EXPECT_EQ(m_manager->CheckTaskFunctionalLevel(c.type), c.expected)
            << task_manager::testing::Narrow16(c.type);
    }
    qel::core::TaskInfo info;
    // Even reading the record is refused, and with eNotSupported instead of eNotFound: the task is
    // known but not offered here. The ordinary scan stays readable in the same mode.
    EXPECT_EQ(m_manager->GetTaskInfo(kProtection, info, {}), ozu::eNotSupported);
    EXPECT_EQ(m_manager->StartTask(kProtection, {}), ozu::eNotSupported);
    EXPECT_EQ(m_manager->GetTaskInfo(kScan, info, {}), ozu::sOk);

    // The mode can be left again on the same manager, and the resident task is then back without
    // being created anew.
    ASSERT_EQ(m_manager->AdjustFunctionalLevel(qel::FunctionalLevel{false}), ozu::sOk);
    EXPECT_EQ(m_manager->CheckTaskFunctionalLevel(u"OAS"), ozu::sOk);
    EXPECT_EQ(m_manager->GetTaskInfo(kProtection, info, {}), ozu::sOk);
}

TEST_F(TaskManagerTest, GivesTaskRecordsByPlatformIdThroughItsProvider) {
    qel::IQelTaskManager* manager = m_manager.get();
    ozu::objptr_t<qel::ITaskInfoProvider> provider;
    // The provider is asked from the manager object itself, so both interfaces speak for the same
    // set of tasks.
    ASSERT_EQ(ozu::QueryInterface(manager, provider.Ref()), ozu::sOk);
    struct Case {
        std::uint32_t id;
        result_t expected;
        const char16_t* name;
    };
    // Both lookups must agree for each id. For 99 they fail, and the names of the fresh records
    // stay empty.
    for (const Case& c : {Case{2, ozu::sOk, u"Scan_My_Computer"},
                          Case{11, ozu::sOk, u"Web_Threat_Protection"}, Case{99, ozu::eNotFound, u""}}) {
        qel::core::TaskInfo byId;
        qel::core::TaskInfo byOwner;
        EXPECT_EQ(provider->GetTaskInfoByVantorId(c.id, byId), c.expected);
        EXPECT_EQ(provider->GetOwnerTaskInfo(c.id, byOwner), c.expected);
        EXPECT_EQ(byId.taskName, c.name);
        EXPECT_EQ(byOwner.taskName, c.name);
    }
}

TEST_F(TaskManagerTest, HelperNamesTheUpdateTask) {
    qel::core::TaskInfo info;
    ASSERT_EQ(m_manager->GetCurrentUpdateTaskInfo(info), ozu::sOk);
    EXPECT_EQ(info.taskType, u"Update");
    EXPECT_EQ(info.taskName, u"Update");
    EXPECT_EQ(m_manager->RefreshPolicy(), ozu::sOk);
}

// The task history of the events database, as the storer would read it.
class FakeHistory : public ozu::object::Ifaces<qel::IEventStorer> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // The calls that the interrupted-task check does not need answer eNotImplemented, so a test
    // that came to depend on one would see an error and not an empty list.
    result_t GetEventsListFromFile(const qel::QueryFilter&, const qel::NativePath&,
                                   ozu::types::vector_t<qel::Event>&,
                                   const ozu::optional_t<qel::UserCred>&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetOwnEventsList(const qel::QueryFilter&, ozu::types::vector_t<qel::Event>&,
                              const ozu::optional_t<qel::UserCred>&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetEventsCountFromFile(const qel::QueryFilter&, const qel::NativePath&, std::uint32_t&,
                                    const ozu::optional_t<qel::UserCred>&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetOwnEventsCount(const qel::QueryFilter&, std::uint32_t&,
                               const ozu::optional_t<qel::UserCred>&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetInterruptedTasks(ozu::types::vector_t<qel::core::TaskInfo>& out,
                                 const std::time_t& moment) const override {
        // The list is copied out even when the result is a failure, so a caller must go by the
        // code and not by the content. The moment is kept for the test to check what was passed
        // on.
        asked = moment;
        out = tasks;
        return result;
    }
    result_t GetEventsFromCurrentSession(qel::Event::IdType, std::uint32_t,
                                         ozu::types::vector_t<qel::Event>&) const override {
        return ozu::eNotImplemented;
    }

    // Public so that a test can fill in the answer and change the result while the object is
    // already registered.
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    result_t result = ozu::sOk;
    // Mutable because the interface method that records it is const.
    mutable std::time_t asked = 0;
};

// The user is left unset, which is how a task without an owner looks; a test that needs an owner
// adds one afterwards.
qel::core::TaskInfo Interrupted(std::uint64_t id, const char16_t* name, const char16_t* type) {
    qel::core::TaskInfo task;
    task.taskId = id;
    task.taskName = name;
    task.taskType = type;
    return task;
}

TEST_F(TaskManagerTest, ReportsTheOnDemandTasksThatTheLastStopInterrupted) {
    // Must come before the registration below: with no event storer among the services, the check
    // reports the missing interface.
    EXPECT_EQ(m_manager->CheckInterruptedTasks(1000), ozu::eNoInterface);

    ozu::objptr_t<FakeHistory> history(new ozu::Object<FakeHistory, ozu::SimpleObjectFactory>(), false);
    // Four interrupted tasks, of which one is resident and one has an owner. The ids are out of
    // order, so the order of the reports can be told from sorting by id.
    history->tasks.push_back(Interrupted(2, kScan, u"ODS"));
    history->tasks.push_back(Interrupted(1, kProtection, u"OAS"));
    auto owned = Interrupted(100, u"Mine", u"ODS");
    owned.user = qel::UserInfo{1000, u"alice"};
    history->tasks.push_back(owned);
    history->tasks.push_back(Interrupted(4, u"Update", u"Update"));
    ASSERT_EQ(m_services.Root().Register(ozu::IidOf<qel::IEventStorer>(), 0, history.get()), ozu::sOk);

    ASSERT_EQ(m_manager->CheckInterruptedTasks(1000), ozu::sOk);
    EXPECT_EQ(history->asked, 1000);
    const auto interrupted = [](const qel::Event& event) {
        return event.type == qel::types::EventName::OnDemandTaskInterrupted;
    };
    // Published in order: the last report ends the wait.
    ASSERT_TRUE(m_services.Publisher().WaitFor([&](const qel::Event& event) {
        string16_t name;
        return interrupted(event) &&
               OZU_SUCCEEDED(event.GetAdditionalData(qel::types::AdditionalName::TaskName, name)) &&
               name == u"Update";
    }));
    // By now the event for the last entry has arrived, so those for the earlier entries are in the
    // list as well and can be counted without further waiting.
    std::vector<qel::Event> events;
    for (const auto& event : m_services.Publisher().Events()) {
        if (interrupted(event)) {
            events.push_back(event);
        }
    }
    ASSERT_EQ(events.size(), 3u) << "the resident task is not reported";
    // The order of the history is kept, with the resident entry left out: ids 2, 100 and 4.
    const char16_t* names[] = {kScan, u"Mine", u"Update"};
    const std::uint64_t ids[] = {2, 100, 4};
    for (std::size_t i = 0; i < events.size(); ++i) {
        string16_t name;
        std::uint64_t id = 0;
        string16_t type;
        EXPECT_EQ(events[i].GetAdditionalData(qel::types::AdditionalName::TaskName, name), ozu::sOk);
        EXPECT_EQ(events[i].GetAdditionalData(qel::types::AdditionalName::TaskId, id), ozu::sOk);
        EXPECT_EQ(events[i].GetAdditionalData(qel::types::AdditionalName::TaskType, type), ozu::sOk);
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(id, ids[i]);
        // Only the second report, for the task "Mine", had an owner; the others must carry no user
        // at all instead of an empty one.
        EXPECT_EQ(events[i].user.has_value(), i == 1);
    }
    EXPECT_EQ(events[1].user->uid, 1000u);

    // A failing history is passed on to the caller with its own code, although the list was
    // filled.
    history->result = ozu::eFail;
    EXPECT_EQ(m_manager->CheckInterruptedTasks(1000), ozu::eFail);
}

TEST_F(TaskManagerTest, ListsEveryBuiltInTaskWithItsTypeAndSettings) {
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    ASSERT_EQ(m_manager->GetTaskList(tasks, {}), ozu::sOk);
    // The list may hold more tasks than these; the six named here must be present, stopped and
    // supplied with settings.
    for (const char16_t* name : {u"Scan_My_Computer", u"File_Threat_Protection", u"Firewall_Management",
                                 u"Web_Threat_Protection", u"Encryption_Guard", u"Update"}) {
        const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const qel::core::TaskInfo& task) {
            return task.taskName == name;
        });
        ASSERT_NE(found, tasks.end()) << task_manager::testing::Narrow16(name);
        EXPECT_EQ(found->taskState, qel::types::TaskState::Stopped);
        EXPECT_NE(found->settings.get(), nullptr);
    }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Gives default application settings with one field replaced. The limit is read at each call, so a
// test can change it after registration.
class AppSettingsSource : public ozu::object::Ifaces<qel::INonRemoteAppSettingsProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t GetShadowedAppSettings(qel::settings::AppSettings& settings) override {
        settings = qel::settings::AppSettings{};
        settings.limitNumberOfScanFileTasks = limit;
        return ozu::sOk;
    }

    std::uint32_t limit = 0;
};

// Delivers no events; it only keeps the filter it was last given, so that a test can see what the
// task added to it.
class Subscriptions : public ozu::object::Ifaces<qel::IRemoteEventsSubscription> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Subscribe(qel::IRemoteEventsReceiver*, const qel::EventFilter& given,
                       const ozu::optional_t<qel::UserCred>&) override {
        filter = given;
        return ozu::sOk;
    }
    result_t Unsubscribe(qel::IRemoteEventsReceiver*) override { return ozu::sOk; }

    qel::EventFilter filter;
};

// For scans created from a list of paths. Their tasks are not built in: they appear in the task
// list on creation and go with their last holder.
class ScanFileTest : public TaskManagerTest {
protected:
    void SetUp() override {
        // The base part comes first because it creates the manager. The settings source is
        // registered after that, so the manager has to look it up later than at its own creation.
        TaskManagerTest::SetUp();
        m_settings = ozu::objptr_t<AppSettingsSource>(
            new ozu::Object<AppSettingsSource, ozu::SimpleObjectFactory>(), false);
        ASSERT_EQ(m_services.Root().Register<qel::INonRemoteAppSettingsProvider>(
                      ozu::objptr_t<qel::INonRemoteAppSettingsProvider>(m_settings.get())),
                  ozu::sOk);
        m_tree = m_services.Folder() / "scanned";
        std::filesystem::create_directories(m_tree);
        for (const char* file : {"one", "two"}) {
            std::ofstream(m_tree / file) << file;
        }
    }

    // One path, the folder itself, so the scan has to find the two files inside it.
    ozu::types::vector_t<qel::NativePath> Paths() const { return {qel::NativePath(m_tree.string().c_str())}; }

    // The one-off tasks in the task list.
    std::vector<qel::core::TaskInfo> OneOffTasks() {
        ozu::types::vector_t<qel::core::TaskInfo> tasks;
        EXPECT_EQ(m_manager->GetTaskList(tasks, {}), ozu::sOk);
        std::vector<qel::core::TaskInfo> found;
        for (const qel::core::TaskInfo& task : tasks) {
            // One-off tasks are recognised by the start of their name alone, so the tests below
            // depend on this naming staying as it is.
            if (std::u16string_view(task.taskName.c_str()).starts_with(u"Scan_File_")) {
                found.push_back(task);
            }
        }
        return found;
    }

    ozu::objptr_t<AppSettingsSource> m_settings;
    std::filesystem::path m_tree;
};

TEST_F(ScanFileTest, ScansItsPathsWithTheFileScanDefaultsAndGoesWithItsLastHolder) {
    ozu::objptr_t<qel::IQelTask> task;
    // Empty settings ask for the defaults; the paths and the action given here are then laid over
    // them, as the checks below show.
    ASSERT_EQ(m_manager->CreateScanFile({}, Paths(), qel::types::Action::Skip, task.Ref(), {}), ozu::sOk);
    ASSERT_NE(task.get(), nullptr);

    // The handle does not give its id here, so the record is taken from the task list. Its id is
    // used later for the wait and for the event filter.
    std::vector<qel::core::TaskInfo> made = OneOffTasks();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].taskType, u"ODS");
    const auto* settings = ozu::anydescrptr_cast<qel::settings::ODSSettings>(made[0].settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->scanPriority, qel::types::ScanPriority::High) << "the defaults of Scan_File";
    EXPECT_EQ(settings->scan.firstAction, qel::types::Action::Skip);
    ASSERT_EQ(settings->scope.areas.size(), 1u);
    EXPECT_EQ(std::string(settings->scope.areas[0].path.c_str()), m_tree.string());

    ASSERT_EQ(task->Start(), ozu::sOk);
    // Waits by task id and not by runtime id, which is enough because this task runs only once.
    EXPECT_TRUE(m_services.Publisher().WaitFor([&](const qel::Event& event) {
        std::uint64_t id = 0;
        return task_manager::testing::StateOf(event) == static_cast<int>(TaskState::Stopped) &&
               OZU_SUCCEEDED(event.GetAdditionalData(qel::types::AdditionalName::TaskId, id)) &&
               id == made[0].taskId;
    }));
    ozu::any_struct_t statistic;
    ASSERT_EQ(task->GetStatistics(statistic), ozu::sOk);
    ASSERT_NE(ozu::anydescrptr_cast<qel::ScanTaskStatistic>(statistic), nullptr);
    EXPECT_EQ(ozu::anydescrptr_cast<qel::ScanTaskStatistic>(statistic)->scannedObjects, 2);

    // A subscription through the task hears of that task alone.
    auto events =
        ozu::objptr_t<Subscriptions>(new ozu::Object<Subscriptions, ozu::SimpleObjectFactory>(), false);
    ASSERT_EQ(m_services.Root().Register<qel::IRemoteEventsSubscription>(
                  ozu::objptr_t<qel::IRemoteEventsSubscription>(events.get())),
              ozu::sOk);
    ozu::objptr_t<qel::IRemoteEventsSubscription> subscription;
    ASSERT_EQ(task->GetEventsSubscription(subscription.Ref()), ozu::sOk);
    // An empty filter goes in and a filter with one field comes out: the restriction to this
    // task's id is added on the way to the real subscription.
    ASSERT_EQ(subscription->Subscribe(nullptr, qel::EventFilter{}, {}), ozu::sOk);
    ASSERT_EQ(events->filter.fields.size(), 1u);
    EXPECT_EQ(events->filter.fields[0].name, qel::types::AdditionalName::TaskId);
    EXPECT_TRUE(
        qel::FieldValueEquals(events->filter.fields[0].data,
                              ozu::types::variant_t::Make<ozu::types::VariantType::UInt64>(made[0].taskId)));

    // The list is read right after the release without a wait, so the task must be gone by the
    // time reset returns.
    task.reset();
    EXPECT_TRUE(OneOffTasks().empty());
}

TEST_F(ScanFileTest, ReleasingARunningScanStopsAndDeletesIt) {
    // Together with the two files of the fixture this makes 202, to give the scan enough work to
    // be still going when it is released.
    for (int i = 0; i < 200; ++i) {
        std::ofstream(m_tree / std::to_string(i)) << i;
    }
    ozu::objptr_t<qel::IQelTask> task;
    ASSERT_EQ(m_manager->CreateScanFile({}, Paths(), {}, task.Ref(), {}), ozu::sOk);
    ASSERT_EQ(task->Start(), ozu::sOk);
    // Nothing waits for a Stopped event here: the release itself has to end the scan and remove
    // the task before it returns.
    task.reset();
    EXPECT_TRUE(OneOffTasks().empty());
}

TEST_F(ScanFileTest, RefusesWithoutMakingATask) {
    // An id that is not expected to belong to an account on the machine, so the user's rights
    // cannot be looked up.
    qel::UserCred stranger{4000000000u, u"", 42, qel::Role::User};
    qel::UserCred admin{0, u"root", 43, qel::Role::Admin};
    // A well-formed record of the wrong kind, so the refusal concerns its type and not an empty or
    // broken holder.
    ozu::any_struct_t schedule =
        qel::tools::MakeAnyStruct(m_services.Locator(), qel::settings::TaskSchedule{});
    struct Case {
        const char* what;
        ozu::any_struct_t settings;
        ozu::types::vector_t<qel::NativePath> paths;
        ozu::optional_t<qel::UserCred> cred;
        result_t expected;
    };
    const Case cases[] = {
        {"a user whose rights the user database does not tell", {}, Paths(), stranger, ozu::eAccessDenied},
        {"no paths", {}, {}, admin, ozu::eInvalidArgument},
        {"settings of another record", schedule, Paths(), admin, ozu::eInvalidArgument},
    };
    for (const Case& c : cases) {
        // A made-up address that is compared but not followed. It shows that a refused call leaves
        // the output pointer alone; a null start value could not tell that from a write of null. A
        // raw pointer is used because a smart one would try to release this address.
        qel::IQelTask* const sentinel = reinterpret_cast<qel::IQelTask*>(0x10);
        qel::IQelTask* task = sentinel;
        EXPECT_EQ(m_manager->CreateScanFile(c.settings, c.paths, {}, &task, c.cred), c.expected) << c.what;
        EXPECT_EQ(task, sentinel) << c.what;
    }
    EXPECT_TRUE(OneOffTasks().empty());

    // The same paths and administrator with nothing wrong succeed, so each refusal above comes
    // from the one thing its case changes.
    ozu::objptr_t<qel::IQelTask> task;
    EXPECT_EQ(m_manager->CreateScanFile({}, Paths(), {}, task.Ref(), admin), ozu::sOk);
}

// A user scans with the user's own rights; an administrator, with the service's.
TEST_F(ScanFileTest, AUsersScanReadsOnlyWhatTheUserMay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "taking another identity needs root";
    }
    // Another user can reach the tree only if each folder above it lets others in. The loop climbs
    // from the tree to just below the root and adds rights without taking existing ones away.
    for (std::filesystem::path folder = m_tree; folder != folder.root_path(); folder = folder.parent_path()) {
        std::filesystem::permissions(
            folder, std::filesystem::perms::others_exec | std::filesystem::perms::others_read,
            std::filesystem::perm_options::add);
    }
    // Leaves the file readable for its owner only. The test runs as root and created it, so the
    // user "nobody" cannot open it.
    std::filesystem::permissions(m_tree / "one",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        qel::UserCred cred;
        std::int64_t scanned;
        // For the user, "two" is scanned and "one" counts as an error, giving 1 and 1; the
        // administrator reads both files, giving 2 and 0.
        std::int64_t errors;
    } cases[] = {
        {{65534, u"nobody", 42, qel::Role::User}, 1, 1},
        {{0, u"root", 43, qel::Role::Admin}, 2, 0},
    };
    for (const auto& c : cases) {
        ozu::objptr_t<qel::IQelTask> task;
        ASSERT_EQ(m_manager->CreateScanFile({}, Paths(), {}, task.Ref(), c.cred), ozu::sOk);
        // The handle is local to the loop body, so the task of the previous case is gone and index
        // 0 is the current one. If the list is empty, at() throws and the test fails.
        const std::uint64_t id = OneOffTasks().at(0).taskId;
        ASSERT_EQ(task->Start(), ozu::sOk);
        ASSERT_TRUE(m_services.Publisher().WaitFor([&](const qel::Event& event) {
            std::uint64_t taskId = 0;
            return task_manager::testing::StateOf(event) == static_cast<int>(TaskState::Stopped) &&
                   OZU_SUCCEEDED(event.GetAdditionalData(qel::types::AdditionalName::TaskId, taskId)) &&
                   taskId == id;
        }));
        // Read through the handle while it is still held, since releasing it deletes the task.
        ozu::any_struct_t statistic;
        ASSERT_EQ(task->GetStatistics(statistic), ozu::sOk);
        const auto& counted = *ozu::anydescrptr_cast<qel::ScanTaskStatistic>(statistic);
        EXPECT_EQ(counted.scannedObjects, c.scanned) << c.cred.uid;
        EXPECT_EQ(counted.scanErrors, c.errors) << c.cred.uid;
    }
}

TEST_F(ScanFileTest, TheApplicationSettingsLimitTheScansAlive) {
    // Set after registration and before the first creation, so the limit is in force for both
    // scans.
    m_settings->limit = 1;
    ozu::objptr_t<qel::IQelTask> first;
    ASSERT_EQ(m_manager->CreateScanFile({}, Paths(), {}, first.Ref(), {}), ozu::sOk);
    ozu::objptr_t<qel::IQelTask> second;
    // The first scan was not started, so the limit counts tasks that exist and not scans that run.
    EXPECT_EQ(m_manager->CreateScanFile({}, Paths(), {}, second.Ref(), {}), kScanTaskLimitReached);
    EXPECT_EQ(kScanTaskLimitReached, static_cast<result_t>(0xAD280001));
    // Releasing the holder frees the place at once, and the next creation succeeds without a wait.
    first.reset();
    EXPECT_EQ(m_manager->CreateScanFile({}, Paths(), {}, second.Ref(), {}), ozu::sOk);
    // One task and not two: the refused attempt left nothing in the list.
    EXPECT_EQ(OneOffTasks().size(), 1u);
}

}  // namespace
}  // namespace platform
