/*
 * Drives a TaskEngine built on fake services and judges it by the result code of each request and
 * by the events that reach the test publisher. A typical test builds the engine, points a scan at
 * a small folder tree, starts a task, reads the id of that run and then waits for or lists the
 * events carrying it. Scans run on the engine's own threads, so tests that need a scan to stand
 * still share a gate with it and open the gate before waiting for the run to end. Restart tests
 * destroy the engine first, so that the store file is all that carries over. The tests at the end
 * call the schedule arithmetic directly, with fixed moments and no engine.
 */
#include "platform/task_manager/task_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include <unistd.h>

#include "localization/translator.h"
#include "ozu/text/convert.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "platform/task_manager/schedule_times.h"
#include "platform/task_manager/task_store.h"
#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/schedule_text/start_time.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "tests/platform/task_manager/task_services.h"

namespace platform::task_manager {
namespace {

using ozu::types::string16_t;
using qel::types::TaskState;
using namespace qel::task_manager;
using testing::FakeResidentEngine;
using testing::RuntimeIdOf;
using testing::StateOf;

// Lets scanned objects through only once opened, so that a scan can be held in one state.
class Gate {
public:
    // Blocks the calling scan thread until the gate is open. The predicate is tested before
    // waiting, so a gate opened earlier lets the thread straight through, and a spurious wake-up
    // sends it back to waiting.
    void Pass() {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the change cannot fall between a waiter's look at the flag and
        // its going to sleep, which would lose the notification.
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    // Nothing sets this back to false: after one Open() the later objects and later runs of the
    // same test pass without stopping.
    bool m_open = false;
};

// Takes the place of the real object scan in gated engines. The first object of a walk holds the
// whole run, so the task stays in its current state until the test opens the gate.
class GatedScan final : public scanner::ObjectScan {
public:
    explicit GatedScan(Gate& gate) : m_gate(gate) {}
    void Scan(const scanner::ScannedObject&) override {
        m_gate.Pass();
        // Counted after the gate, so an object still being held is not yet part of the statistic.
        ++m_statistic.scannedObjects;
    }
    const qel::ScanTaskStatistic& Statistic() const override { return m_statistic; }

private:
    // Only a reference, so the gate has to outlive the scans. The fixture ensures this by
    // declaring m_gate before m_engine, which makes the engine go first on destruction.
    Gate& m_gate;
    qel::ScanTaskStatistic m_statistic;
};

// A user without special rights. The uid and name are checked again in the events of a run started
// with these credentials.
qel::UserCred Alice() {
    qel::UserCred cred;
    cred.uid = 1000;
    cred.userName = u"alice";
    cred.pid = 42;
    cred.role = qel::Role::User;
    return cred;
}

class TaskEngineTest : public ::testing::Test {
protected:
    // Lays out six files, one of them in the folder that ScanTree() excludes, plus a link. A full
    // scan of the tree should therefore count five objects.
    void SetUp() override {
        std::filesystem::create_directories(Tree() / "a" / "b");
        std::filesystem::create_directories(Tree() / "skipped");
        for (const char* file : {"one", "two", "a/three", "a/b/four", "a/b/five", "skipped/six"}) {
            std::ofstream(Tree() / file) << file;
        }
        // The link leads to a file outside the tree. If the walk followed it, the count would be
        // six instead of five.
        std::filesystem::create_symlink("/etc/passwd", Tree() / "link");
    }
    void TearDown() override {
        // The gate opens before the engine is destroyed. A test that ended early may have left a
        // scan thread in Pass(), and an engine waiting for that thread would never get through its
        // destruction.
        m_gate.Open();
        m_engine.reset();
    }

    std::filesystem::path Tree() const { return m_services.Folder() / "tree"; }

    // Builds and loads an engine on the fixture's store file and replaces the previous one, so
    // earlier references dangle. The new engine is constructed before the assignment destroys the
    // old one; restart tests call m_engine.reset() first so that two engines never share the file.
    TaskEngine& Engine(bool gated = false) {
        EngineOptions options;
        options.storePath = m_services.StorePath();
        if (gated) {
            // With gated set, runs get a scan that stops at m_gate. Otherwise beginScan keeps the
            // default from EngineOptions.
            options.beginScan = [this](const scanner::ScanRunInfo&,
                                       std::unique_ptr<scanner::ObjectScan>& scan) {
                scan = std::make_unique<GatedScan>(m_gate);
                return ozu::sOk;
            };
        }
        m_engine = std::make_unique<TaskEngine>(m_services.Locator(), std::move(options));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_EQ(m_engine->Load(), ozu::sOk);
        return *m_engine;
    }

    // Points the task's scan at the test tree, leaving out its "skipped" folder.
    void ScanTree(const char16_t* task, bool useArea = true) {
        ozu::any_struct_t settings;
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // the task's settings unchanged.
        ASSERT_EQ(m_engine->GetSettings(task, settings), ozu::sOk);
        // The settings arrive type-erased and are read as ODSSettings, so the helper is for tasks
        // of type ODS only.
        auto& ods = *ozu::anydescrptr_cast<qel::settings::ODSSettings>(settings);
        // Redirects the first area only, so the task must already have at least one; tasks created
        // without settings have one by the time they get here.
        ods.scope.areas.front().path = ozu::types::string8_t(Tree().string().c_str());
        ods.scope.areas.front().use = useArea;
        qel::settings::ScanExclusion skipped;
        skipped.path = ozu::types::string8_t((Tree() / "skipped").string().c_str());
        skipped.use = true;
        // Added to the exclusions the task already has, so calling this twice for one task lists
        // the folder twice.
        ods.scope.exclusions.push_back(skipped);
        ASSERT_EQ(m_engine->SetSettings(task, settings), ozu::sOk);
    }

    // Matches the state and the run id together, so the same state of an earlier run or of another
    // task does not end the wait. Tests also ask for states that may already have been reached,
    // and count on WaitFor considering earlier events.
    bool WaitForState(std::uint64_t runtimeId, TaskState::Type state) {
        return m_services.Publisher().WaitFor([&](const qel::Event& event) {
            return StateOf(event) == static_cast<int>(state) && RuntimeIdOf(event) == runtimeId;
        });
    }
    // Gives the id of the task's current or latest run, so it is read after Start(). A task that
    // has never run has 0, which the concurrency test relies on.
    std::uint64_t RuntimeId(const char16_t* task) {
        qel::core::TaskInfo info;
        EXPECT_EQ(m_engine->Info(task, info), ozu::sOk);
        return info.runtimeTaskId;
    }
    // Collects the states of one run in the order they were published. Events without a state,
    // such as progress, give a negative StateOf() and are left out.
    std::vector<int> States(std::uint64_t runtimeId) {
        std::vector<int> states;
        for (const qel::Event& event : m_services.Publisher().Events()) {
            if (StateOf(event) >= 0 && RuntimeIdOf(event) == runtimeId) {
                states.push_back(StateOf(event));
            }
        }
        return states;
    }

    // The order of these three members matters: they are destroyed in reverse, so the engine goes
    // while the services and the gate it uses still exist.
    testing::TaskServices m_services;
    Gate m_gate;
    std::unique_ptr<TaskEngine> m_engine;
};

// The state a case brings its task into before the one request under test. Failed means a run that
// ended before it reached Started.
enum class Setup { Stopped, Started, Suspended, Failed };
enum class Op { Start, Stop, Pause, Resume };

// One row of the table: the task, the state it is put in, the request made there and the result
// code that request must give.
struct StateCase {
    const char16_t* task;
    Setup setup;
    Op op;
    result_t expected;
};

class StateMachineTest : public TaskEngineTest, public ::testing::WithParamInterface<StateCase> {};

// Reaches the wanted state through real requests, waiting for the matching event each time, and
// then makes a single request. The engine is gated so that a started scan cannot finish and slip
// into Stopped before that request.
TEST_P(StateMachineTest, AnswersEachRequestInEachState) {
    const StateCase& c = GetParam();
    TaskEngine& engine = Engine(/*gated=*/true);
    // Compared as a string view, since comparing the two pointers would compare addresses rather
    // than names.
    const bool scan = std::u16string_view(c.task) == u"Scan_My_Computer";
    if (scan) {
        // Only the scan has areas to redirect. For Failed its area is left unused, which lets
        // Start() succeed but makes the run end during its start.
        ScanTree(c.task, c.setup != Setup::Failed);
    }
    const qel::UserCred cred = Alice();
    if (c.setup != Setup::Stopped) {
        ASSERT_EQ(engine.Start(c.task, cred), ozu::sOk);
        const std::uint64_t run = RuntimeId(c.task);
        if (c.setup == Setup::Failed) {
            ASSERT_TRUE(WaitForState(run, TaskState::Stopped));
        } else {
            ASSERT_TRUE(WaitForState(run, TaskState::Started));
        }
        if (c.setup == Setup::Suspended) {
            ASSERT_EQ(engine.Pause(c.task, cred), ozu::sOk);
            // Pause() only asks: a scan held in an object becomes Suspended after it gets past
            // that object. Opening the gate before the request could let the scan finish its five
            // files and never suspend.
            m_gate.Open();
            ASSERT_TRUE(WaitForState(run, TaskState::Suspended));
        }
    }
    result_t result = ozu::sOk;
    switch (c.op) {
        case Op::Start:
            result = engine.Start(c.task, cred);
            break;
        case Op::Stop:
            result = engine.Stop(c.task, cred);
            break;
        case Op::Pause:
            result = engine.Pause(c.task, cred);
            break;
        case Op::Resume:
            result = engine.Resume(c.task, cred);
            break;
    }
    // Both sides are cast so that a mismatch is compared and printed as plain numbers.
    EXPECT_EQ(static_cast<uint32_t>(result), static_cast<uint32_t>(c.expected));
}

// Three tasks that behave differently: a scan with its own thread, a resident task backed by an
// engine of its kind, and a task that does not support pausing. The names are matched exactly,
// including case.
constexpr const char16_t* kScan = u"Scan_My_Computer";
constexpr const char16_t* kResident = u"File_Threat_Protection";
constexpr const char16_t* kOnce = u"Rollback";

// Two results are easy to mistake. A scan that failed in its start is stopped, yet Stop answers
// kFailedWhileStarting instead of kInvalidTaskState, while Start is allowed again. Pausing a
// stopped Rollback gives eNotSupported, so what the task can do is decided before what state it is
// in.
INSTANTIATE_TEST_SUITE_P(Table, StateMachineTest,
                         ::testing::Values(StateCase{kScan, Setup::Stopped, Op::Start, ozu::sOk},
                                           StateCase{kScan, Setup::Stopped, Op::Stop, kInvalidTaskState},
                                           StateCase{kScan, Setup::Stopped, Op::Pause, kInvalidTaskState},
                                           StateCase{kScan, Setup::Stopped, Op::Resume, kInvalidTaskState},
                                           StateCase{kScan, Setup::Started, Op::Start, kInvalidTaskState},
                                           StateCase{kScan, Setup::Started, Op::Stop, ozu::sOk},
                                           StateCase{kScan, Setup::Started, Op::Pause, ozu::sOk},
                                           StateCase{kScan, Setup::Started, Op::Resume, kInvalidTaskState},
                                           StateCase{kScan, Setup::Suspended, Op::Start, kInvalidTaskState},
                                           StateCase{kScan, Setup::Suspended, Op::Stop, ozu::sOk},
                                           StateCase{kScan, Setup::Suspended, Op::Pause, kInvalidTaskState},
                                           StateCase{kScan, Setup::Suspended, Op::Resume, ozu::sOk},
                                           StateCase{kScan, Setup::Failed, Op::Stop, kFailedWhileStarting},
                                           StateCase{kScan, Setup::Failed, Op::Resume, kInvalidTaskState},
                                           StateCase{kScan, Setup::Failed, Op::Start, ozu::sOk},
                                           StateCase{kResident, Setup::Stopped, Op::Start, ozu::sOk},
                                           StateCase{kResident, Setup::Stopped, Op::Pause, kInvalidTaskState},
                                           StateCase{kResident, Setup::Started, Op::Start, kInvalidTaskState},
                                           StateCase{kResident, Setup::Started, Op::Stop, ozu::sOk},
                                           StateCase{kResident, Setup::Started, Op::Resume,
                                                     kInvalidTaskState},
                                           StateCase{kResident, Setup::Started, Op::Pause, ozu::sOk},
                                           StateCase{kOnce, Setup::Stopped, Op::Pause, ozu::eNotSupported},
                                           StateCase{kOnce, Setup::Stopped, Op::Stop, kInvalidTaskState}));

// Lets an ungated scan run to its end and then checks it from three sides: the order of states,
// the data attached to its events and the counters left behind.
TEST_F(TaskEngineTest, ScanWalksItsScopeWithProgressFromStartingToStopped) {
    TaskEngine& engine = Engine();
    ScanTree(kScan);
    ASSERT_EQ(engine.Start(kScan, Alice()), ozu::sOk);
    const std::uint64_t run = RuntimeId(kScan);
    // Stopped is the last state of a run, so the event list is read only after it has arrived.
    ASSERT_TRUE(WaitForState(run, TaskState::Stopped));

    EXPECT_EQ(States(run), (std::vector<int>{TaskState::Starting, TaskState::Started, TaskState::Stopped}));
    std::vector<std::uint32_t> progress;
    for (const qel::Event& event : m_services.Publisher().Events()) {
        if (event.type == qel::types::EventName::TaskSettingsChanged) {
            continue;  // ScanTree's, before the run
        }
        string16_t name, type;
        std::uint64_t id = 0;
        EXPECT_EQ(event.GetAdditionalData(qel::types::AdditionalName::TaskName, name), ozu::sOk);
        EXPECT_EQ(event.GetAdditionalData(qel::types::AdditionalName::TaskType, type), ozu::sOk);
        EXPECT_EQ(event.GetAdditionalData(qel::types::AdditionalName::TaskId, id), ozu::sOk);
        EXPECT_EQ(name, u"Scan_My_Computer");
        EXPECT_EQ(type, u"ODS");
        // The built-in scan has the fixed id 2, and the same number finds it by text further down.
        EXPECT_EQ(id, 2u);
        EXPECT_EQ(RuntimeIdOf(event), run);
        // The credentials passed to Start() travel with the events of the run, those from the
        // scan's own thread included.
        EXPECT_EQ(event.initiator, qel::types::Initiator::User);
        // Has to be an ASSERT, since the next lines dereference the optional.
        ASSERT_TRUE(event.user.has_value());
        EXPECT_EQ(event.user->uid, 1000u);
        EXPECT_EQ(event.user->name, u"alice");
        std::uint32_t percent = 0;
        if (event.type == qel::types::EventName::ODSProgressChanged) {
            ASSERT_EQ(event.GetAdditionalData(qel::types::AdditionalName::ODSProgress, percent), ozu::sOk);
            progress.push_back(percent);
        }
    }
    // Progress grows with the share of the tree walked, and reaches 100 only at the end.
    ASSERT_FALSE(progress.empty());
    // Equal neighbours also count as sorted, so a percentage may be reported twice; only a step
    // back fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100u);
    // With the order and the last value checked above, a single 100 means it was not announced
    // before the end of the walk.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100u), 1);
    // Five files: the link is not followed and the excluded folder is left out.
    RunCounters counters;
    // The counters stay readable after the run has ended.
    ASSERT_EQ(engine.Counters(kScan, counters), ozu::sOk);
    EXPECT_EQ(counters.total, 5u);
    EXPECT_EQ(counters.statistic.scannedObjects, 5);
    qel::core::TaskInfo info;
    // A task can be addressed by its id written in decimal as well as by its name.
    ASSERT_EQ(engine.Info(u"2", info), ozu::sOk);
    EXPECT_EQ(info.taskState, TaskState::Stopped);
}

// Follows one run through a pause and a resume. The gate keeps the scan in Started until Pause()
// has been accepted, so the result does not depend on how fast five files are scanned.
TEST_F(TaskEngineTest, PausedScanGoesThroughEveryStateAndFinishes) {
    TaskEngine& engine = Engine(/*gated=*/true);
    ScanTree(kScan);
    ASSERT_EQ(engine.Start(kScan, {}), ozu::sOk);
    const std::uint64_t run = RuntimeId(kScan);
    ASSERT_TRUE(WaitForState(run, TaskState::Started));
    ASSERT_EQ(engine.Pause(kScan, {}), ozu::sOk);
    m_gate.Open();
    ASSERT_TRUE(WaitForState(run, TaskState::Suspended));
    ASSERT_EQ(engine.Resume(kScan, {}), ozu::sOk);
    ASSERT_TRUE(WaitForState(run, TaskState::Stopped));
    // All seven states carry the same run id: resuming continues the run, leading through Resuming
    // back to Started with no second Starting.
    EXPECT_EQ(States(run), (std::vector<int>{TaskState::Starting, TaskState::Started, TaskState::Pausing,
                                             TaskState::Suspended, TaskState::Resuming, TaskState::Started,
                                             TaskState::Stopped}));
    EXPECT_EQ(m_services.Publisher().Events().front().initiator, qel::types::Initiator::Product);
}

// The start of a scan completes in the background, so Start() returns sOk even though no area is
// in use. The failure shows in the events, where Stopped follows Starting directly.
TEST_F(TaskEngineTest, ScanWithoutUsedAreaFailsWhileStarting) {
    TaskEngine& engine = Engine();
    ScanTree(kScan, /*useArea=*/false);
    ASSERT_EQ(engine.Start(kScan, {}), ozu::sOk);
    const std::uint64_t run = RuntimeId(kScan);
    ASSERT_TRUE(WaitForState(run, TaskState::Stopped));
    EXPECT_EQ(States(run), (std::vector<int>{TaskState::Starting, TaskState::Stopped}));
    // A later Stop() is where a caller learns why nothing is running.
    EXPECT_EQ(static_cast<uint32_t>(engine.Stop(kScan, {})), static_cast<uint32_t>(kFailedWhileStarting));
}

// A resident task protects through its kind's engine: its states follow what the engine did.
TEST_F(TaskEngineTest, ResidentTaskRunsItsKindsEngine) {
    TaskEngine& engine = Engine();
    // Held by reference so that the calls the engine makes on the fake can be read at the end.
    // File_Threat_Protection is the task of kind OAS.
    FakeResidentEngine& protection = m_services.Resident(u"OAS");
    ASSERT_EQ(engine.Start(kResident, {}), ozu::sOk);
    const std::uint64_t run = RuntimeId(kResident);
    // No wait is needed after Start() here: a resident task's Start() returns the result of its
    // engine's start, so the task is already started, unlike a scan.
    ASSERT_EQ(engine.Pause(kResident, {}), ozu::sOk);
    ASSERT_TRUE(WaitForState(run, TaskState::Suspended));
    ASSERT_EQ(engine.Resume(kResident, {}), ozu::sOk);
    ASSERT_TRUE(WaitForState(run, TaskState::Started));
    RunCounters counters;
    ASSERT_EQ(engine.Counters(kResident, counters), ozu::sOk);
    // The test scans no files, so the figure can only come from the fake engine: a resident task's
    // counters are those of its engine.
    EXPECT_EQ(counters.statistic.scannedObjects, 7);
    ASSERT_EQ(engine.Stop(kResident, {}), ozu::sOk);
    ASSERT_TRUE(WaitForState(run, TaskState::Stopped));
    EXPECT_EQ(States(run), (std::vector<int>{TaskState::Starting, TaskState::Started, TaskState::Pausing,
                                             TaskState::Suspended, TaskState::Resuming, TaskState::Started,
                                             TaskState::Stopping, TaskState::Stopped}));
    // Each request reaches the fake exactly once and in the order it was made.
    EXPECT_EQ(protection.Calls(), (std::vector<std::string>{"start 1", "suspend", "resume", "stop"}));
}

// A resident engine's failure comes back from Start() itself, where a scan would have returned
// sOk. The attempt still counts as a run with its own id, and its events go from Starting straight
// to Stopped.
TEST_F(TaskEngineTest, ResidentTaskWhoseEngineFailsNeverReportsStarted) {
    TaskEngine& engine = Engine();
    // Set before Start(), because the fake is asked during that call.
    m_services.Resident(u"OAS").startResult = ozu::eAccessDenied;
    EXPECT_EQ(engine.Start(kResident, {}), ozu::eAccessDenied);
    const std::uint64_t run = RuntimeId(kResident);
    ASSERT_TRUE(WaitForState(run, TaskState::Stopped));
    EXPECT_EQ(States(run), (std::vector<int>{TaskState::Starting, TaskState::Stopped}));
}

// No engine is available for this kind, so the request is refused before a run is made. That is
// why there are no events, whereas an engine that fails to start leaves Starting and Stopped
// behind.
TEST_F(TaskEngineTest, ResidentKindWithoutAnEngineIsRefusedAndStaysStopped) {
    TaskEngine& engine = Engine();
    EXPECT_EQ(engine.Start(u"Web_Threat_Protection", {}), kNotBuiltHere);
    qel::core::TaskInfo info;
    ASSERT_EQ(engine.Info(u"Web_Threat_Protection", info), ozu::sOk);
    EXPECT_EQ(info.taskState, TaskState::Stopped);
    EXPECT_TRUE(m_services.Publisher().Events().empty());
}

// Switching protection off blocks a protection task such as the firewall with its own result code,
// while Rollback still starts.
TEST_F(TaskEngineTest, ProtectionOffRefusesProtectionTasksOnly) {
    TaskEngine& engine = Engine();
    engine.SetProtectionEnabled(false);
    EXPECT_EQ(static_cast<uint32_t>(engine.Start(u"Firewall_Management", {})),
              static_cast<uint32_t>(kProtectionDisabled));
    EXPECT_EQ(engine.Start(kOnce, {}), ozu::sOk);
}

// A policy that locks the firewall's start, the file protection's stop and every settings change.
class LockingPolicy : public ozu::object::Ifaces<qel::IPolicyProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // The verdict goes into the out parameter, and the returned code only says that the question
    // was answered. A blocked task is therefore sOk with allowed set to false.
    result_t CanTaskBeStarted(const TaskName& task, bool& allowed) const override {
        allowed = task != u"Firewall_Management";
        return ozu::sOk;
    }
    result_t CanTaskBeStopped(const TaskName& task, bool& allowed) const override {
        // Locked_Scan is no built-in task; the discard test creates it to get a scan that can be
        // started but not stopped.
        allowed = task != u"File_Threat_Protection" && task != u"Locked_Scan";
        return ozu::sOk;
    }
    // Refuses without looking at the list, so any settings change is blocked, even an empty one.
    result_t CheckChangeList(const qel::settings::SettingsChangeList&, string16_t& text) const override {
        text = u"locked";
        return kBlockedByPolicy;
    }
    result_t AdjustSettingsToMatchPolicy(ozu::any_struct_t&) const override { return ozu::sOk; }
    result_t IsSyslogEvent(qel::types::EventName::Type, bool& syslog) const override {
        syslog = false;
        return ozu::sOk;
    }
    // Users may manage tasks in general, so the refusals in these tests come from the answers
    // about single tasks and change lists.
    result_t IsUserManageTasksAllowed(bool& start, bool& stop) const override {
        start = stop = true;
        return ozu::sOk;
    }
};

TEST_F(TaskEngineTest, PolicyInForceBlocksWhatItLocks) {
    ozu::objptr_t<qel::IPolicyProvider> policy(new ozu::Object<LockingPolicy, ozu::SimpleObjectFactory>(),
                                               false);
    // Registered before the engine is built, so the policy is in place from the first request.
    ASSERT_EQ(m_services.Root().Register(policy), ozu::sOk);
    TaskEngine& engine = Engine();
    EXPECT_EQ(static_cast<uint32_t>(engine.Start(u"Firewall_Management", {})),
              static_cast<uint32_t>(kBlockedByPolicy));
    // Only stopping this task is locked. It has to be running for the refused Stop() below to mean
    // anything.
    ASSERT_EQ(engine.Start(kResident, {}), ozu::sOk);
    EXPECT_EQ(static_cast<uint32_t>(engine.Stop(kResident, {})), static_cast<uint32_t>(kBlockedByPolicy));
    EXPECT_EQ(engine.Start(u"No_Such_Task", {}), ozu::eNotFound);
    // The list stays empty on purpose: the refusal comes from the policy and not from a bad field.
    qel::settings::SettingsChangeList changes;
    qel::ValidationMessages messages;
    EXPECT_EQ(static_cast<uint32_t>(engine.ChangeSettings(kScan, changes, messages)),
              static_cast<uint32_t>(kBlockedByPolicy));
}

// A task whose last holder went away is discarded, running or not, whatever the policy says of stops.
TEST_F(TaskEngineTest, DiscardStopsARunThePolicyWouldKeep) {
    ozu::objptr_t<qel::IPolicyProvider> policy(new ozu::Object<LockingPolicy, ozu::SimpleObjectFactory>(),
                                               false);
    ASSERT_EQ(m_services.Root().Register(policy), ozu::sOk);
    // Gated so that the run is still alive when Discard() arrives.
    TaskEngine& engine = Engine(/*gated=*/true);
    qel::core::TaskInfo locked;
    locked.taskName = u"Locked_Scan";
    locked.taskType = u"ODS";
    ASSERT_EQ(engine.Create(locked, nullptr), ozu::sOk);
    ScanTree(u"Locked_Scan");
    ASSERT_EQ(engine.Start(u"Locked_Scan", {}), ozu::sOk);
    const std::uint64_t run = RuntimeId(u"Locked_Scan");
    ASSERT_TRUE(WaitForState(run, TaskState::Started));
    // Shows that the policy really keeps this run from an ordinary stop, so the success of
    // Discard() below is an exemption and not a missing lock.
    EXPECT_EQ(static_cast<uint32_t>(engine.Stop(u"Locked_Scan", {})),
              static_cast<uint32_t>(kBlockedByPolicy));

    // Discard() waits for the run, and the run waits for the gate. Called on this thread it would
    // never return, since the gate is opened only further down.
    std::future<result_t> discarded =
        std::async(std::launch::async, [&] { return engine.Discard(u"Locked_Scan"); });
    // Seeing Stopping first proves that the discard has reached the running scan before the gate
    // lets it go.
    ASSERT_TRUE(WaitForState(run, TaskState::Stopping));
    m_gate.Open();
    EXPECT_EQ(discarded.get(), ozu::sOk);
    // The run's end is published from the engine's publishing thread, after the discard returns.
    EXPECT_TRUE(WaitForState(run, TaskState::Stopped));
    qel::core::TaskInfo info;
    EXPECT_EQ(engine.Info(u"Locked_Scan", info), ozu::eNotFound);
}

// Each request must tell an unknown task apart from a known one in the wrong state or without
// support for the request.
TEST_F(TaskEngineTest, UnknownTaskIsNotFoundEverywhere) {
    TaskEngine& engine = Engine();
    qel::core::TaskInfo info;
    ozu::any_struct_t settings;
    qel::settings::TaskSchedule schedule;
    string16_t type;
    RunCounters counters;
    // Among these are a number no task has and a real name in the wrong case, so lookup must
    // neither accept arbitrary ids nor ignore case.
    for (const char16_t* name : {u"No_Such_Task", u"999", u"scan_my_computer", u""}) {
        SCOPED_TRACE(testing::Narrow16(name));
        EXPECT_EQ(engine.Info(name, info), ozu::eNotFound);
        EXPECT_EQ(engine.Type(name, type), ozu::eNotFound);
        EXPECT_EQ(engine.GetSettings(name, settings), ozu::eNotFound);
        EXPECT_EQ(engine.SetDefaultSettings(name), ozu::eNotFound);
        EXPECT_EQ(engine.GetSchedule(name, schedule), ozu::eNotFound);
        EXPECT_EQ(engine.SetSchedule(name, schedule), ozu::eNotFound);
        EXPECT_EQ(engine.Start(name, {}), ozu::eNotFound);
        EXPECT_EQ(engine.Stop(name, {}), ozu::eNotFound);
        EXPECT_EQ(engine.Pause(name, {}), ozu::eNotFound);
        EXPECT_EQ(engine.Resume(name, {}), ozu::eNotFound);
        EXPECT_EQ(engine.Delete(name), ozu::eNotFound);
        EXPECT_EQ(engine.Counters(name, counters), ozu::eNotFound);
    }
    // The counterpart to the loop: an id that exists is found by the same kind of lookup that
    // refuses 999.
    EXPECT_EQ(engine.Info(u"2", info), ozu::sOk);
    EXPECT_EQ(info.taskName, u"Scan_My_Computer");
}

TEST_F(TaskEngineTest, CreatedTasksFollowTheirTypeAndDeleteOnlyWhenStopped) {
    TaskEngine& engine = Engine(/*gated=*/true);
    qel::core::TaskInfo custom;
    custom.taskName = u"My_Scan";
    custom.taskType = u"ODS";
    ASSERT_EQ(engine.Create(custom, nullptr), ozu::sOk);
    // Create() writes the new id back into the caller's structure. Created tasks are numbered from
    // 100, clear of built-in ids such as 2.
    EXPECT_GE(custom.taskId, 100u);

    qel::core::TaskInfo again = custom;
    // Cleared so that the comparison below shows Create() filling in the existing task's id along
    // with eAlreadyDone.
    again.taskId = 0;
    EXPECT_EQ(engine.Create(again, nullptr), ozu::eAlreadyDone);
    EXPECT_EQ(again.taskId, custom.taskId);

    // A resident kind such as OAS has its built-in task and accepts no further ones.
    qel::core::TaskInfo resident;
    resident.taskName = u"Second_Protection";
    resident.taskType = u"OAS";
    EXPECT_EQ(engine.Create(resident, nullptr), ozu::eInvalidArgument);
    // The type says Update while the settings are those of an ODS task, a combination that has to
    // be refused.
    qel::core::TaskInfo mismatched;
    mismatched.taskName = u"Odd";
    mismatched.taskType = u"Update";
    ASSERT_EQ(qel::tools::MakeDefaultTaskSettings(m_services.Locator(), u"Odd", u"ODS", mismatched.settings),
              ozu::sOk);
    EXPECT_EQ(engine.Create(mismatched, nullptr), ozu::eInvalidArgument);

    // A built-in task answers with sFalse, which is neither the sOk of a real deletion nor one of
    // the error codes.
    EXPECT_EQ(engine.Delete(kScan), ozu::sFalse);
    ScanTree(u"My_Scan");
    ASSERT_EQ(engine.Start(u"My_Scan", {}), ozu::sOk);
    // The gate is still closed, so the run cannot have ended by itself and the deletion must be
    // refused.
    EXPECT_EQ(static_cast<uint32_t>(engine.Delete(u"My_Scan")), static_cast<uint32_t>(kInvalidTaskState));
    // Stop() returns while the scan is still held. The deletion is tried again only after the gate
    // is open and Stopped has been seen.
    ASSERT_EQ(engine.Stop(u"My_Scan", {}), ozu::sOk);
    m_gate.Open();
    ASSERT_TRUE(WaitForState(RuntimeId(u"My_Scan"), TaskState::Stopped));
    EXPECT_EQ(engine.Delete(u"My_Scan"), ozu::sOk);
    qel::core::TaskInfo info;
    EXPECT_EQ(engine.Info(u"My_Scan", info), ozu::eNotFound);
}

// Asking a resident task for its schedule is unsupported rather than an empty answer. A scan
// without a set schedule has the rule Manual.
TEST_F(TaskEngineTest, ResidentTasksHaveNoSchedule) {
    TaskEngine& engine = Engine();
    qel::settings::TaskSchedule schedule;
    EXPECT_EQ(engine.GetSchedule(kResident, schedule), ozu::eNotSupported);
    EXPECT_EQ(engine.GetSchedule(kScan, schedule), ozu::sOk);
    EXPECT_EQ(schedule.ruleType, qel::settings::ScheduleRule::Manual);
}

TEST_F(TaskEngineTest, TasksSettingsAndSchedulesSurviveARestart) {
    // Kept outside the block, because the first engine and all references to it are gone when the
    // values are compared.
    std::uint64_t firstRun = 0;
    std::uint64_t customId = 0;
    {
        TaskEngine& engine = Engine();
        qel::ValidationMessages messages;
        qel::core::TaskInfo custom;
        custom.taskName = u"Nightly";
        custom.taskType = u"ODS";
        qel::settings::TaskSchedule daily;
        daily.ruleType = qel::settings::ScheduleRule::Daily;
        daily.startTime = u"01:30:00;1";
        ASSERT_EQ(engine.Create(custom, &daily), ozu::sOk);
        customId = custom.taskId;
        ScanTree(u"Nightly");
        qel::settings::SettingsChangeList changes;
        // Tags the list with the type its field names belong to. ScheduleChange() further down
        // leaves this at its default.
        changes.serId = ozu::meta::Described<qel::settings::TaskSchedule>::kId;
        // Field values travel as text; after the restart this one is read back as the number 7.
        changes.changes.push_back({ozu::types::string8_t("RandomInterval"), ozu::types::string8_t("7")});
        ASSERT_EQ(engine.ChangeSchedule(kScan, changes, messages), ozu::sOk);
        ASSERT_EQ(engine.Start(kOnce, {}), ozu::sOk);
        firstRun = RuntimeId(kOnce);
        // The run is over before the engine goes, so its id is used up and the restart does not
        // cut it short.
        ASSERT_TRUE(WaitForState(firstRun, TaskState::Stopped));
        // Destroyed explicitly, so that the next engine can know these tasks only from the store
        // file.
        m_engine.reset();
    }
    TaskEngine& engine = Engine();
    qel::core::TaskInfo info;
    ASSERT_EQ(engine.Info(u"Nightly", info), ozu::sOk);
    EXPECT_EQ(info.taskId, customId);
    EXPECT_EQ(info.taskType, u"ODS");
    EXPECT_EQ(info.taskState, TaskState::Stopped);
    const auto& ods = *ozu::anydescrptr_cast<qel::settings::ODSSettings>(info.settings);
    EXPECT_EQ(std::string(ods.scope.areas.front().path.view()), Tree().string());
    qel::settings::TaskSchedule schedule;
    ASSERT_EQ(engine.GetSchedule(u"Nightly", schedule), ozu::sOk);
    EXPECT_EQ(schedule.ruleType, qel::settings::ScheduleRule::Daily);
    EXPECT_EQ(schedule.startTime, u"01:30:00;1");
    ASSERT_EQ(engine.GetSchedule(kScan, schedule), ozu::sOk);
    EXPECT_EQ(schedule.randomInterval, 7u);
    // Run ids go on where they were, so that runs stay apart in the events.
    ASSERT_EQ(engine.Start(kOnce, {}), ozu::sOk);
    // Strictly greater: a counter that began again after the restart could give two different runs
    // the same id.
    EXPECT_GT(RuntimeId(kOnce), firstRun);
}

// What one scan saw of the identity of the thread that handed it each object.
class IdentityScan final : public scanner::ObjectScan {
public:
    // The vector belongs to the test. The scan's thread fills it, and the test reads it only after
    // the engine using it is gone.
    explicit IdentityScan(std::vector<qel::tools::FileIdentity>& seen) : m_seen(seen) {}
    // Asks about the calling thread, so each entry shows the identity in force at the moment an
    // object was handed over, not the one at the start of the run.
    void Scan(const scanner::ScannedObject&) override { m_seen.push_back(qel::tools::ThreadFileIdentity()); }
    const qel::ScanTaskStatistic& Statistic() const override { return m_statistic; }

private:
    std::vector<qel::tools::FileIdentity>& m_seen;
    qel::ScanTaskStatistic m_statistic;
};

// A task made for one request is never written to the file; a one-off scan with an identity walks and
// scans every object with it, whoever starts it, and the thread comes back to the service's identity.
TEST_F(TaskEngineTest, OneOffTasksAreNotKeptAndScanWithTheirIdentity) {
    // Only root can switch to another user's file access, so elsewhere the test is skipped instead
    // of failing.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "taking another identity needs root";
    }
    std::vector<qel::tools::FileIdentity> seen;
    EngineOptions options;
    options.storePath = m_services.StorePath();
    options.beginScan = [&](const scanner::ScanRunInfo&, std::unique_ptr<scanner::ObjectScan>& scan) {
        scan = std::make_unique<IdentityScan>(seen);
        return ozu::sOk;
    };
    // The walk itself must be able to enter the tree as the user.
    for (std::filesystem::path folder = Tree(); folder != folder.root_path(); folder = folder.parent_path()) {
        // Adds search permission for others to each folder from the tree upwards and keeps the
        // bits already there. One closed parent would be enough to keep the other user out.
        std::filesystem::permissions(folder, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    // Search permission lets a user pass through a folder but not list it, and the walk has to
    // list the tree.
    std::filesystem::permissions(Tree(), std::filesystem::perms::all, std::filesystem::perm_options::add);
    // Differs from both root and Alice, so an object scanned under the service's or the
    // requester's identity would show in the comparison.
    const qel::tools::FileIdentity nobody{65534, 65534, {4242}};
    std::uint64_t oneOffId = 0;
    {
        // A local engine, because these runs need their own beginScan. The fixture's ScanTree()
        // and RuntimeId() work on m_engine, so their steps are written out here.
        TaskEngine engine(m_services.Locator(), options);
        ASSERT_EQ(engine.Load(), ozu::sOk);
        qel::core::TaskInfo info;
        info.taskName = u"Scan_File_1";
        info.taskType = u"ODS";
        ASSERT_EQ(engine.CreateOneOff(info, nobody), ozu::sOk);
        oneOffId = info.taskId;
        ozu::any_struct_t settings;
        ASSERT_EQ(engine.GetSettings(u"Scan_File_1", settings), ozu::sOk);
        auto& ods = *ozu::anydescrptr_cast<qel::settings::ODSSettings>(settings);
        ods.scope.areas.front().path = ozu::types::string8_t(Tree().string().c_str());
        ASSERT_EQ(engine.SetSettings(u"Scan_File_1", settings), ozu::sOk);
        ASSERT_EQ(engine.Start(u"Scan_File_1", Alice()), ozu::sOk);  // not the identity's user
        qel::core::TaskInfo started;
        ASSERT_EQ(engine.Info(u"Scan_File_1", started), ozu::sOk);
        ASSERT_TRUE(WaitForState(started.runtimeTaskId, TaskState::Stopped));
        EXPECT_EQ(engine.Delete(u"Scan_File_1"), ozu::sOk);
    }
    // Every file of the walk was handed over with the user's identity.
    ASSERT_FALSE(seen.empty());
    // The check for an empty list comes first, as this loop would pass without a single scanned
    // object.
    for (const qel::tools::FileIdentity& identity : seen) {
        EXPECT_EQ(identity, nobody);
    }

    // A one-off task that is still there when the engine goes is not there at the next start.
    {
        TaskEngine engine(m_services.Locator(), options);
        ASSERT_EQ(engine.Load(), ozu::sOk);
        qel::core::TaskInfo info;
        info.taskName = u"Scan_File_2";
        info.taskType = u"ODS";
        ASSERT_EQ(engine.CreateOneOff(info, std::nullopt), ozu::sOk);
        // The first one-off task was deleted and the engine restarted, yet its id is not given out
        // again.
        EXPECT_GT(info.taskId, oneOffId);
    }
    TaskEngine& engine = Engine();
    qel::core::TaskInfo info;
    EXPECT_EQ(engine.Info(u"Scan_File_2", info), ozu::eNotFound);
    // Looks at the test's own thread: an identity taken for a scan must not spread to it. The test
    // runs only as root, hence uid 0.
    EXPECT_EQ(qel::tools::ThreadFileIdentity().uid, 0u);
}

TEST_F(TaskEngineTest, UnreadableFileFallsBackToTheBuiltInTasks) {
    // No engine has saved anything yet, so the store's folder may not exist and the write below
    // would fail silently.
    std::filesystem::create_directories(std::filesystem::path(m_services.StorePath()).parent_path());
    std::ofstream(m_services.StorePath()) << "not a task file";
    // Engine() expects sOk from Load(), so a damaged file does not count as a failed load.
    TaskEngine& engine = Engine();
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    ASSERT_EQ(engine.List(tasks), ozu::sOk);
    ASSERT_FALSE(tasks.empty());
    qel::core::TaskInfo info;
    EXPECT_EQ(engine.Info(u"Web_Threat_Protection", info), ozu::sOk);
    EXPECT_EQ(info.taskType, u"WTP");
}

// Sends random requests from eight threads, 200 each, to four tasks at once. Single results cannot
// be predicted, so the test checks afterwards that the published events still form whole, separate
// runs.
TEST_F(TaskEngineTest, ConcurrentRequestsLeaveConsistentRuns) {
    TaskEngine& engine = Engine();
    ScanTree(kScan);
    const char16_t* tasks[] = {kScan, kResident, u"Firewall_Management", kOnce};
    std::vector<std::thread> threads;
    for (unsigned seed = 0; seed < 8; ++seed) {
        threads.emplace_back([&, seed] {
            // Each thread has its own generator with a fixed seed, copied into the lambda. The
            // requests of a thread repeat from run to run; only their interleaving varies.
            std::mt19937 random(seed);
            for (int i = 0; i < 200; ++i) {
                const char16_t* task = tasks[random() % std::size(tasks)];
                // The results are dropped because a refusal is a normal answer here: another
                // thread may have changed the state just before.
                switch (random() % 4) {
                    case 0:
                        (void)engine.Start(task, {});
                        break;
                    case 1:
                        (void)engine.Stop(task, {});
                        break;
                    case 2:
                        (void)engine.Pause(task, {});
                        break;
                    default:
                        (void)engine.Resume(task, {});
                        break;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Brings each task to rest, whatever state the threads left it in. Either call may be refused,
    // for instance when the task is already stopped.
    for (const char16_t* task : tasks) {
        (void)engine.Resume(task, {});
        (void)engine.Stop(task, {});
        const std::uint64_t run = RuntimeId(task);
        // 0 means that no start of this task ever led to a run, so there is no Stopped event to
        // wait for.
        if (run != 0) {
            ASSERT_TRUE(WaitForState(run, TaskState::Stopped));
        }
        qel::core::TaskInfo info;
        ASSERT_EQ(engine.Info(task, info), ozu::sOk);
        EXPECT_EQ(info.taskState, TaskState::Stopped);
    }
    // Every run begins with Starting and ends with its one Stopped; runs of a task never overlap.
    std::map<std::string, std::uint64_t> openRun;
    // Holds the states of each run in published order, while openRun holds the run now open for
    // each task, with 0 for none.
    std::map<std::uint64_t, std::vector<int>> runs;
    for (const qel::Event& event : m_services.Publisher().Events()) {
        if (StateOf(event) < 0) {
            continue;
        }
        string16_t name;
        ASSERT_EQ(event.GetAdditionalData(qel::types::AdditionalName::TaskName, name), ozu::sOk);
        const std::string key = testing::Narrow16(name.data());
        const std::uint64_t run = RuntimeIdOf(event);
        if (StateOf(event) == TaskState::Starting) {
            // A task seen for the first time gets 0 from the map. Starting run 9 while run 5 is
            // still open would find 5 here and fail.
            EXPECT_EQ(openRun[key], 0u) << key;
            openRun[key] = run;
        } else {
            // States after Starting must belong to the open run, so a late event of a run that has
            // already stopped is caught as well.
            EXPECT_EQ(openRun[key], run) << key;
        }
        if (StateOf(event) == TaskState::Stopped) {
            openRun[key] = 0;
        }
        runs[run].push_back(StateOf(event));
    }
    for (const auto& [run, states] : runs) {
        EXPECT_EQ(states.front(), TaskState::Starting) << run;
        EXPECT_EQ(states.back(), TaskState::Stopped) << run;
        EXPECT_EQ(std::count(states.begin(), states.end(), TaskState::Stopped), 1) << run;
    }
}

// The service's way down: a scan held inside its engine is stopped, the call waits for its thread, and
// when it returns the run's end has reached the publisher; no run starts afterwards.
TEST_F(TaskEngineTest, StopRunsEndsEveryRunBeforeItReturnsAndRefusesLaterStarts) {
    TaskEngine& engine = Engine(/*gated=*/true);
    ScanTree(kScan);
    ASSERT_EQ(engine.Start(kScan, {}), ozu::sOk);
    ASSERT_EQ(engine.Start(kResident, {}), ozu::sOk);
    const std::uint64_t run = RuntimeId(kScan);
    ASSERT_TRUE(WaitForState(run, TaskState::Started));

    // Runs on another thread because StopRuns() waits for the scan, which cannot move until this
    // thread opens the gate.
    std::future<void> stopped = std::async(std::launch::async, [&] { engine.StopRuns(); });
    ASSERT_TRUE(WaitForState(run, TaskState::Stopping));
    // A timeout is the wanted outcome: the call must still be waiting. Stopping was seen first, so
    // the time is not spent merely on the thread getting going.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "returned while the scan was still inside the engine";
    m_gate.Open();
    stopped.get();

    // Read without waiting for Stopped, unlike after Discard(): once StopRuns() has returned, the
    // run's last event must already be there.
    EXPECT_EQ(States(run), (std::vector<int>{TaskState::Starting, TaskState::Started, TaskState::Stopping,
                                             TaskState::Stopped}));
    // A resident task protects until the service has gone; it is not stopped here.
    qel::core::TaskInfo info;
    ASSERT_EQ(engine.Info(kResident, info), ozu::sOk);
    EXPECT_EQ(info.taskState, TaskState::Started);
    // Covers a task that has just been stopped as well as tasks that never ran; both get
    // eCancelled rather than a state error.
    for (const char16_t* task : {kScan, kOnce, u"Critical_Areas_Scan"}) {
        EXPECT_EQ(static_cast<uint32_t>(engine.Start(task, {})), static_cast<uint32_t>(ozu::eCancelled))
            << testing::Narrow16(task);
    }
    engine.StopRuns();  // a second call finds nothing to wait for
}

}  // namespace
}  // namespace platform::task_manager

namespace platform::task_manager {
namespace {

// Builds a change list from pairs of field name and text value, in the given order. Values are
// std::string so that computed start times can be passed along with literals.
qel::settings::SettingsChangeList ScheduleChange(
    std::initializer_list<std::pair<const char*, std::string>> items) {
    qel::settings::SettingsChangeList changes;
    for (const auto& [name, value] : items) {
        changes.changes.push_back({ozu::types::string8_t(name), ozu::types::string8_t(value.c_str())});
    }
    return changes;
}

// Sends the rule and the start time in one list, because the rule decides which start times are
// valid: a time followed by Fri suits Weekly, while Once needs a full date. Week day names are
// case-sensitive, so fri is refused.
TEST_F(TaskEngineTest, ScheduleChangesKeepOnlyStartTimesTheirRuleReads) {
    TaskEngine& engine = Engine();
    const struct {
        const char* rule;
        const char* start;
        const char* reasons;  // none: taken
    } cases[] = {
        {"Daily", "2030/Jan/01 01:30:00;1", nullptr},
        {"Daily", "01:30:00;2", nullptr},
        {"Minutely", "10:00:00;5", nullptr},
        {"Weekly", "15:50:00;Fri", nullptr},
        {"Monthly", "15:40:00;4", nullptr},
        {"Once", "2030/May/01 15:30:00", nullptr},
        {"Manual", "anything", nullptr},
        {"Daily", "", "incorrect 'StartTime' value ''\n(see the following as an example: '15:30:00;4')"},
        {"Hourly", "01:30:00;0", "'period' value must be within [1, 999] range"},
        {"Weekly", "15:50:00;fri", "Invalid week day name: 'fri'"},
        {"Once", "2030/May/01",
         "incorrect 'StartTime' value '2030/May/01'\n"
         "(see the following as an example: '2018/May/01 15:30:00')"},
        {"Daily", "2999/Jan/01 01:30:00;1",
         "Invalid value for the 'StartTime' parameter. Allowed range: [1970, current year + 10]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.start);
        qel::ValidationMessages messages;
        qel::settings::TaskSchedule before;
        // The schedule carries over from case to case. The last accepted pair is Manual with
        // anything, and this is what the refused cases after it must leave in place.
        ASSERT_EQ(engine.GetSchedule(kScan, before), ozu::sOk);
        const result_t result = engine.ChangeSchedule(
            kScan, ScheduleChange({{"RuleType", c.rule}, {"StartTime", c.start}}), messages);
        qel::settings::TaskSchedule after;
        ASSERT_EQ(engine.GetSchedule(kScan, after), ozu::sOk);
        if (c.reasons == nullptr) {
            EXPECT_EQ(result, ozu::sOk);
            // An accepted start time is stored exactly as written, even the one Manual never
            // reads.
            EXPECT_EQ(ozu::text::Utf16ToMultibyte(after.startTime), c.start);
        } else {
            EXPECT_EQ(result, ozu::eInvalidArgument);
            EXPECT_EQ(qel::tr(messages), c.reasons);
            // A refused list changes nothing at all: for Hourly with a period of 0 the rule itself
            // is fine, but it must not be taken either.
            EXPECT_EQ(after.startTime, before.startTime);
            EXPECT_EQ(after.ruleType, before.ruleType);
        }
    }
}

TEST_F(TaskEngineTest, SchedulerStartsATaskWhenItsScheduleFallsDue) {
    TaskEngine& engine = Engine();
    // Started before the schedule is changed, so the change has to reach a scheduler that is
    // already running.
    engine.StartScheduler();
    // Every minute from two seconds on; no random spread.
    const std::string start =
        qel::tools::FormatStartDateTime(static_cast<std::uint64_t>(LocalNow() + 2)) + ";1";
    qel::ValidationMessages messages;
    ASSERT_EQ(
        engine.ChangeSchedule(
            kOnce, ScheduleChange({{"RuleType", "Minutely"}, {"StartTime", start}, {"RandomInterval", "0"}}),
            messages),
        ozu::sOk);
    // The initiator tells a start made by the scheduler from one requested through Start().
    EXPECT_TRUE(m_services.Publisher().WaitFor([](const qel::Event& event) {
        return StateOf(event) == static_cast<int>(TaskState::Starting) &&
               event.initiator == qel::types::Initiator::Scheduler;
    }));
    engine.StopScheduler();
    engine.StopScheduler();  // a second stop has nothing to do
}

TEST_F(TaskEngineTest, SchedulerMakesUpAStartMissedWhileItWasNotRunning) {
    {
        TaskEngine& engine = Engine();
        // Once, two seconds from now: due while no scheduler runs.
        const std::string start = qel::tools::FormatStartDateTime(static_cast<std::uint64_t>(LocalNow() + 2));
        qel::ValidationMessages messages;
        ASSERT_EQ(engine.ChangeSchedule(kOnce,
                                        ScheduleChange({{"RuleType", "Once"},
                                                        {"StartTime", start},
                                                        {"RandomInterval", "0"},
                                                        {"RunMissedStartRules", "Yes"}}),
                                        messages),
                  ozu::sOk);
        // The engine goes before the start falls due, so the planned start survives only in the
        // store file.
        m_engine.reset();
    }
    // Three seconds outlast the two until the start, so its moment passes while no engine exists.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    TaskEngine& engine = Engine();
    // A Once rule has no further start after its moment, so an event below can only come from
    // making up the missed one.
    engine.StartScheduler();
    EXPECT_TRUE(m_services.Publisher().WaitFor([](const qel::Event& event) {
        return StateOf(event) == static_cast<int>(TaskState::Starting) &&
               event.initiator == qel::types::Initiator::Scheduler;
    }));
    engine.StopScheduler();
}

TEST_F(TaskEngineTest, AFileFromBeforeTheAccountsStillLoads) {
    {
        TaskEngine& engine = Engine();
        qel::ValidationMessages messages;
        ASSERT_EQ(engine.ChangeSchedule(
                      kOnce, ScheduleChange({{"RuleType", "Once"}, {"StartTime", "2020/Jan/01 01:30:00"}}),
                      messages),
                  ozu::sOk);
        m_engine.reset();
    }
    // The same store as files held it before the accounts: the older record id, no accounts vector.
    TaskStore store;
    ASSERT_EQ(LoadTaskStore(m_services.Locator(), m_services.StorePath(), store), ozu::sOk);
    // Changing the schedule must have created accounts, otherwise clearing them would prove
    // nothing.
    EXPECT_FALSE(store.accounts.empty());
    store.accounts.clear();
    // Saved with no accounts left, the file ends in nothing more than the count of an empty
    // vector, which can then be cut off.
    ASSERT_EQ(SaveTaskStore(m_services.Locator(), m_services.StorePath(), store), ozu::sOk);
    std::string bytes;
    {
        std::ifstream file(m_services.StorePath(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    // Such a file has no magic and checksum before the store either.
    ASSERT_EQ(bytes.substr(0, 8), "VTASKS01");
    // Removes the eight characters checked above and the eight bytes of checksum after them, so
    // the bytes begin with the store's record.
    bytes.erase(0, 16);
    // Makes sure that the record id and the last four bytes exist before they are addressed by
    // position; a shorter string would make size() - 4 wrap around.
    ASSERT_GT(bytes.size(), 5u);
    // Confirms that the bytes about to be cut are the zero count of the empty accounts vector and
    // not part of another field.
    ASSERT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
    bytes.resize(bytes.size() - 4);
    const std::uint32_t oldId = 0x7A5C0002;
    // The record id takes the four bytes after the first one and is written in the machine's own
    // byte order.
    bytes.replace(1, 4, reinterpret_cast<const char*>(&oldId), 4);
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is loaded again.
    std::ofstream(m_services.StorePath(), std::ios::binary | std::ios::trunc) << bytes;

    TaskStore old;
    ASSERT_EQ(LoadTaskStore(m_services.Locator(), m_services.StorePath(), old), ozu::sOk);
    // The tasks must come through complete; an old file lacks only the accounts.
    EXPECT_EQ(old.tasks.size(), store.tasks.size());
    EXPECT_TRUE(old.accounts.empty());
    TaskEngine& engine = Engine();
    qel::settings::TaskSchedule schedule;
    ASSERT_EQ(engine.GetSchedule(kOnce, schedule), ozu::sOk);
    EXPECT_EQ(schedule.ruleType, qel::settings::ScheduleRule::Once);
}

// A start is made up if missed starts are wanted and it lies after the accounted moment and no
// later than now. With now at 01:40:00, a start at 01:40:00 counts as due and one at 01:40:01 does
// not.
TEST(MissedStartTest, OnlyAStartBetweenTheAccountedMomentAndNowIsMadeUp) {
    using qel::settings::ScheduleRule;
    const std::int64_t start = 1893461400;  // 2030/Jan/01 01:30:00
    const std::int64_t now = start + 600;
    const struct {
        ScheduleRule rule;
        const char* start;
        bool runMissed;
        // Up to and including this moment starts are accounted for. Without a value nothing is
        // made up, since there is no telling what was missed.
        std::optional<std::int64_t> accountedUpTo;
        bool madeUp;
    } cases[] = {
        {ScheduleRule::Once, "2030/Jan/01 01:30:00", true, start - 1, true},
        {ScheduleRule::Once, "2030/Jan/01 01:30:00", false, start - 1, false},
        {ScheduleRule::Once, "2030/Jan/01 01:30:00", true, start, false},  // accounted for
        {ScheduleRule::Once, "2030/Jan/01 01:30:00", true, std::nullopt, false},
        {ScheduleRule::Once, "2030/Jan/01 01:40:01", true, start - 1, false},  // not due yet
        {ScheduleRule::Once, "2030/Jan/01 01:40:00", true, start, true},       // due now
        {ScheduleRule::Minutely, "2030/Jan/01 01:30:00;1", true, now - 61, true},
        {ScheduleRule::Minutely, "2030/Jan/01 01:30:00;1", true, now - 1, true},
        {ScheduleRule::Minutely, "2030/Jan/01 01:30:00;1", false, now - 61, false},
        {ScheduleRule::Daily, "2030/Jan/01 01:30:00;1", true, now - 1, false},  // tomorrow's
        {ScheduleRule::Daily, "2030/Jan/01 01:30:00;1", true, start - 86400, true},
        {ScheduleRule::Manual, "2030/Jan/01 01:30:00;1", true, start - 86400, false},
        {ScheduleRule::BR, "2030/Jan/01 01:30:00;1", true, start - 86400, false},
        {ScheduleRule::PS, "2030/Jan/01 01:30:00;1", true, start - 86400, false},
    };
    for (const auto& c : cases) {
        // Prints the accounted moment relative to the start: -1 means one second before it.
        SCOPED_TRACE(std::string(c.start) + (c.runMissed ? " run missed" : " not run missed") +
                     " accounted " + (c.accountedUpTo ? std::to_string(*c.accountedUpTo - start) : "never"));
        qel::settings::TaskSchedule schedule;
        schedule.ruleType = c.rule;
        schedule.startTime = ozu::text::NativeToUtf16(c.start);
        schedule.runMissedStartRules = c.runMissed;
        // For Daily accounted up to now - 1, the first start is already covered and the next falls
        // tomorrow, so nothing is made up. Accounted up to a day before the start, the first start
        // lies in between and is.
        EXPECT_EQ(MakesUpMissedStart(schedule, c.accountedUpTo, now), c.madeUp);
    }
}

// Repeated starts are counted from the first one and not from the moment asked about, so they stay
// on its grid.
TEST(NextStartTest, StartsFollowTheRuleFromTheFirstStart) {
    using qel::settings::ScheduleRule;
    const std::int64_t first = 1893461400;  // 2030/Jan/01 01:30:00
    const struct {
        ScheduleRule rule;
        const char* start;
        // The moment itself does not count: asked at exactly first, Daily with a period of 2 gives
        // first + 2 days. One second after that second start, it gives first + 4 days.
        std::int64_t after;
        // Empty when no start is left: Once after its moment, Manual, or a start time that cannot
        // be read.
        std::optional<std::int64_t> next;
    } cases[] = {
        {ScheduleRule::Daily, "2030/Jan/01 01:30:00;2", first - 1, first},
        {ScheduleRule::Daily, "2030/Jan/01 01:30:00;2", first, first + 2 * 86400},
        {ScheduleRule::Daily, "2030/Jan/01 01:30:00;2", first + 2 * 86400 + 1, first + 4 * 86400},
        {ScheduleRule::Hourly, "2030/Jan/01 01:30:00;3", first + 1, first + 3 * 3600},
        {ScheduleRule::Minutely, "2030/Jan/01 01:30:00;1", first + 59, first + 60},
        {ScheduleRule::Once, "2030/Jan/01 01:30:00", first - 1, first},
        {ScheduleRule::Once, "2030/Jan/01 01:30:00", first, std::nullopt},
        {ScheduleRule::Manual, "2030/Jan/01 01:30:00;1", 0, std::nullopt},
        {ScheduleRule::Daily, "no time", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " after " + std::to_string(c.after));
        qel::settings::TaskSchedule schedule;
        schedule.ruleType = c.rule;
        schedule.startTime = ozu::text::NativeToUtf16(c.start);
        EXPECT_EQ(NextStart(schedule, c.after), c.next);
    }
}

// These start times have no date to anchor them, so the test begins from the current time and
// checks properties of the result instead of fixed numbers.
TEST(NextStartTest, WeeklyAndMonthlyStartsKeepTheirDayAndTime) {
    using qel::settings::ScheduleRule;
    const std::int64_t now = LocalNow();
    qel::settings::TaskSchedule weekly;
    weekly.ruleType = ScheduleRule::Weekly;
    weekly.startTime = u"15:50:00;Fri";
    qel::settings::TaskSchedule monthly;
    monthly.ruleType = ScheduleRule::Monthly;
    monthly.startTime = u"15:40:00;4";
    // The later moments lie beyond the end of the month and of the year, where day arithmetic goes
    // wrong most easily.
    for (std::int64_t after : {now, now + 40 * 86400, now + 400 * 86400}) {
        SCOPED_TRACE(after);
        const std::optional<std::int64_t> friday = NextStart(weekly, after);
        ASSERT_TRUE(friday.has_value());
        EXPECT_GT(*friday, after);
        // A full week is allowed: asked on a Friday at exactly 15:50:00, the next start is seven
        // days later.
        EXPECT_LE(*friday, after + 7 * 86400);
        const time_t fridaySeconds = static_cast<time_t>(*friday);
        tm fields{};
        // These seconds already stand for local clock time, so gmtime_r splits them as they are.
        // localtime_r would apply the time zone a second time.
        gmtime_r(&fridaySeconds, &fields);
        // tm_wday counts from Sunday as 0, so Friday is 5.
        EXPECT_EQ(fields.tm_wday, 5);
        EXPECT_EQ(fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec, 15 * 3600 + 50 * 60);

        const std::optional<std::int64_t> fourth = NextStart(monthly, after);
        ASSERT_TRUE(fourth.has_value());
        EXPECT_GT(*fourth, after);
        // Two successive fourths of the month are at most 31 days apart.
        EXPECT_LE(*fourth, after + 31 * 86400);
        const time_t fourthSeconds = static_cast<time_t>(*fourth);
        gmtime_r(&fourthSeconds, &fields);
        EXPECT_EQ(fields.tm_mday, 4);
        EXPECT_EQ(fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec, 15 * 3600 + 40 * 60);
    }
}

}  // namespace
}  // namespace platform::task_manager
