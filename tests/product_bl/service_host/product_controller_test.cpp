/*
 * Runs a qel::ProductController against a fake root and checks how far its start-up comes and in
 * which order it takes itself down again. The fixture points the controller's paths into a
 * temporary folder; InfrastructureImpl hands Run a locator filled with recording fakes, whose
 * calls are compared after Run has returned. The order of releases is read from the trace, out of
 * the lines that begin with "Releasing ". Each call of Run here ends in a failure, so one call
 * covers both the way up and the way down. The last tests call the controller's other methods
 * without a run.
 */
#include "product_bl/service_host/product_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>
#include <unistd.h>
#include "qel_common/antimalware/file_match.h"
#include "tests/product_bl/threats_manager/threat_handling_fakes.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/stack_object.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "ozu/system/timer.h"
#include "ozu/text/convert.h"
#include "ozu/trace/recording_tracer.h"
#include "platform/thread_pool/thread_pool.h"
#include "platform/tracer/tracer.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/settings_xml/settings_xml.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/support/fake_locator.h"
#include "tests/support/heap_allocator.h"

namespace {

using namespace app_core::loader;

// Writes each call down as text, such as "add 11", so that one comparison checks both the signals
// and their order. The handler pointer is ignored, so nothing is ever called back through this
// filter.
class FilterImpl : public ozu::object::Ifaces<app_core::IExceptionFilter> {
public:
    result_t AddHandler(int signal, app_core::IExceptionHandler*) override {
        calls.push_back("add " + std::to_string(signal));
        return ozu::sOk;
    }
    result_t RemoveHandler(int signal, app_core::IExceptionHandler*) override {
        calls.push_back("remove " + std::to_string(signal));
        return ozu::sOk;
    }
    std::vector<std::string> calls;
};

// The task manager's side of the start-up: the moment it is asked to check for interrupted tasks, and
// its scheduler's start and stop.
class TaskManagerHelperImpl : public ozu::object::Ifaces<qel::IQelTaskManagerHelper, qel::ITaskScheduler> {
public:
    result_t StartScheduler() override {
        scheduler.push_back("start");
        return ozu::sOk;
    }
    result_t StopScheduler() override {
        scheduler.push_back("stop");
        return ozu::sOk;
    }
    std::vector<std::string> scheduler;
    result_t RefreshPolicy() override { return ozu::eNotImplemented; }
    result_t GetCurrentUpdateTaskInfo(qel::core::TaskInfo&) override { return ozu::eNotImplemented; }
    // The start time is kept before the failure is returned, so a test can still compare it with
    // its own clock readings.
    result_t CheckInterruptedTasks(const std::time_t& startTime) override {
        checks.push_back(startTime);
        return ozu::eFail;  // a failure is reported and the start-up goes on
    }
    std::vector<std::time_t> checks;
};

// Keeps the actions it is given; nothing runs.
class TimerImpl : public ozu::object::Ifaces<ozu::ITimer> {
public:
    // Only the latest action is remembered: after a second Set with another action, IsSet and
    // Cancel answer sFalse for the first one.
    result_t Set(ozu::IRunnable* action, uint32_t delayMs) override {
        calls.push_back("set " + std::to_string(delayMs));
        armed = action;
        return ozu::sOk;
    }
    result_t SetPeriodic(ozu::IRunnable*, uint32_t) override { return ozu::eNotImplemented; }
    result_t SetPeriodicAfter(ozu::IRunnable*, uint32_t, uint32_t) override { return ozu::eNotImplemented; }
    result_t IsSet(ozu::IRunnable* action) override { return action == armed.get() ? ozu::sOk : ozu::sFalse; }
    // The call is noted before the action is compared, so cancelling something that is not armed
    // shows up in calls too. That is how a run can list three cancels after two sets.
    result_t Cancel(ozu::IRunnable* action) override {
        calls.push_back("cancel");
        return action == armed.get() ? (armed.reset(), ozu::sOk) : ozu::sFalse;
    }
    ozu::objptr_t<ozu::IRunnable> armed;
    std::vector<std::string> calls;
};

// The scanning engine's own matcher and rule list, which the exclude manager puts its rules around.
class EngineMatch final : public vorn_test::StackObject<exclude::IFileMatch> {
public:
    // Sets the flag itself, so a value the caller left in it cannot pass for an answer: as far as
    // the engine is concerned, nothing is excluded.
    result_t MatchExclude(const exclude::match_params_t&, ozu::bool_t& excluded) override {
        excluded = 0;
        return ozu::sOk;
    }
};
class EngineRules final : public vorn_test::StackObject<exclude::IFileMatchRules> {
public:
    // Both list calls report success and leave the vector alone; a caller of GetExcludeList gets
    // back whatever it passed in.
    result_t SetExcludeList(const exclude::detect_vec&) override { return ozu::sOk; }
    result_t GetExcludeList(exclude::detect_vec&) override { return ozu::sOk; }
};
class TaskManager final : public vorn_test::StackObject<vorn_test::TaskManagerStub> {};
// Plays the loader for Run: it gives out the root locator and records the service manager's start
// and stop. Tests shape a run beforehand, by changing startResult, by refusing an interface in
// root or by setting a fake's result.
class InfrastructureImpl : public ozu::object::Ifaces<IApplicationInfrastructureLoader> {
public:
    InfrastructureImpl() {
        root.Offer<ozu::IAllocator>(&heap)
            .Offer<ozu::ITracer>(&tracer)
            .Offer<app_core::IExceptionFilter>(&filter)
            .Offer<qel::IQelTaskManagerHelper>(&taskManager)
            .Offer<qel::ITaskScheduler>(&taskManager)
            .Offer<qel::IQelTaskManager>(&tasks)
            .Offer<qel::ITaskInfoProvider>(&taskInfo)
            .Offer<qel::IFileInfoCache>(&fileCache)
            .Offer<qel::IUserInfoCache>(&userCache)
            .Offer<antimalware::facade::IThreatProcessingEventsSubscription>(&subscription)
            .Offer<antimalware::IBasesLoadEventsSubscription>(&bases);
        // The factory is created from the root, so it comes after the first offers and is then
        // offered itself. EXPECT_EQ is used because the ASSERT macros return from the function and
        // do not compile in a constructor; a failure here is recorded and construction goes on.
        EXPECT_EQ(platform::CreateThreadPoolFactory(&root, pools.Ref()), ozu::sOk);
        root.Offer<ozu::IThreadPoolFactory>(pools.get());
        // The key belongs to the offer. A test that withholds the matcher has to refuse it under
        // the same eCLSID.
        root.Offer<exclude::IFileMatch>(&engineMatch, exclude::files::eCLSID)
            .Offer<exclude::IFileMatchRules>(&engineRules, exclude::files::eCLSID);
    }
    result_t GetRootServiceLocator(ozu::IServiceLocator** out) override {
        return root.QueryInterface(0, reinterpret_cast<void**>(out));
    }
    // The call and its parameters are recorded before the result is given, so they can be checked
    // for a refused start as well.
    result_t StartServiceManager(const ServiceManagerParameters& p) override {
        calls.push_back("start");
        parameters = p;
        return startResult;
    }
    result_t StopServiceManager() override {
        calls.push_back("stop");
        return ozu::sOk;
    }
    // Set this before Run to make the service manager's start fail with a chosen code.
    result_t startResult = ozu::sOk;
    std::vector<std::string> calls;
    ServiceManagerParameters parameters;

    // The root: memory, a tracer and the exception filter of its own; the meta information and storage,
    // which the settings handler works with, from the settings services.
    qel::testing::SettingsServices services;
    vorn_test::HeapAllocator heap;
    ozu::RecordingTracer tracer{ozu::eTraceInfo};
    ozu::object::Scoped<FilterImpl> filter;
    ozu::object::Scoped<TaskManagerHelperImpl> taskManager;
    ozu::objptr_t<ozu::ITracer> platformTracer;  // a real tracer, offered in place of the recording one
    ozu::objptr_t<ozu::ITimer> timer;
    EngineMatch engineMatch;
    EngineRules engineRules;
    TaskManager tasks;
    vorn_test::UnknownTasks taskInfo;
    vorn_test::UnknownFiles fileCache;
    vorn_test::UnknownFileUsers userCache;
    vorn_test::FakeProcessingSubscription subscription;
    vorn_test::FakeBasesSubscription bases;
    // Has to stay below services, since members are initialised in the order of their declaration
    // and this initialiser already calls services.Locator(). The constructor body then offers the
    // other members, when all of them exist.
    vorn_test::FakeLocator root{services.Locator()};
    ozu::objptr_t<ozu::IThreadPoolFactory> pools;
};

// Records the states and lets the test wait for one.
class ReporterImpl : public ozu::object::Ifaces<IApplicationStateReporter> {
public:
    // Keeps the state and drops the other three arguments, so tests can check the sequence of
    // states but not the result reported with them.
    result_t StateChanged(uint32_t state, uint32_t, uint32_t, result_t) override {
        std::lock_guard lock(m_mutex);
        states.push_back(state);
        m_changed.notify_all();
        return ozu::sOk;
    }
    // False when the run ended before it reached the state.
    bool WaitFor(uint32_t state) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return std::find(states.begin(), states.end(), state) != states.end() ||
                   std::find(states.begin(), states.end(), Stopped) != states.end();
        });
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    // Tests read this directly, without the lock, once Run has returned.
    std::vector<uint32_t> states;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Gives each test a folder of its own and a controller already built when the test body starts.
// What a test changes in m_data or m_settings is therefore changed after construction.
class ProductControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/product_controller_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_marker = m_folder + "/vorn.mrk";
        m_paths.readyMarker = m_marker.c_str();
        m_events = m_folder + "/events.db";
        m_paths.settings.appSettings = m_folder + "/appSettings.xml";
        m_paths.settings.ixaAcceptance = m_folder + "/UseIXA.agreed";
        m_paths.settings.exportedSettings = m_folder + "/exported_settings.ini";
        m_paths.containersScanDirectory = m_folder + "/scan-containers/";
        // These settings go to the file and are separate from m_settings, which the controller
        // gets directly. The place of the events database is named only in this file, so a test
        // that finds events in m_events also shows that the file was read.
        qel::settings::AppSettings stored;
        stored.eventsStoragePath = m_events.c_str();
        stored.traceFolder = ozu::text::NativeToUtf16(m_folder);
        ASSERT_EQ(qel::settings_xml::WriteXmlFile(m_paths.settings.appSettings, stored), ozu::sOk);
        m_data.socketPath = (m_folder + "/control").c_str();
        m_data.watchdog = false;
        // Blocks both stop signals in this thread before the controller exists. Threads started
        // later inherit the mask, so neither signal takes its default action of ending the process
        // in them. The former mask goes to m_mask, for TearDown to put back.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &stop, &m_mask);
        m_controller = ozu::objptr_t<qel::ProductController>(
            new ozu::Object<qel::ProductController, ozu::SimpleObjectFactory>(m_data, m_paths, m_settings),
            false);
    }
    void TearDown() override {
        // The controller goes first, while its folder is still there and the stop signals are
        // still blocked.
        m_controller.reset();
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        std::system(("rm -rf " + m_folder).c_str());
    }

    // Turns the trace into the list of released components: "Releasing trace channel" gives "trace
    // channel", the prefix being 10 characters long. Calling rfind with position 0 accepts the
    // prefix at the start of a line only. It reads the recording tracer of m_infrastructure, so it
    // is no help to a test that uses another infrastructure or offers another tracer.
    std::vector<std::string> TracedReleases() {
        std::vector<std::string> releases;
        for (const auto& line : m_infrastructure.tracer.Lines()) {
            if (line.text.rfind("Releasing ", 0) == 0) {
                releases.push_back(line.text.substr(10));
            }
        }
        return releases;
    }

    std::string m_folder;
    std::string m_marker;
    std::string m_events;
    qel::ServicePaths m_paths;
    qel::loader::StartupData m_data;
    qel::settings::AppSettings m_settings;
    sigset_t m_mask{};
    ozu::object::Scoped<InfrastructureImpl> m_infrastructure;
    ozu::object::Scoped<ReporterImpl> m_reporter;
    ozu::objptr_t<qel::ProductController> m_controller;
};

// The exclude manager needs the engine's matcher, the threat action decider the task manager, the
// threats subscription the engine's consent; without any of them the start-up ends at its step, with the
// component's failure traced.
TEST_F(ProductControllerTest, TheThreatHandlingComponentsEndTheStartUpWhenTheyCannotBeMade) {
    // One component to withhold and the traces this must leave: step is the name expected after
    // "Start-up failed at ", failure the component's own message.
    struct Case {
        const char* step;
        std::function<void(InfrastructureImpl&)> withhold;
        const char* failure;
        // Shows how far the run came. It is empty when the run ended before the threats
        // subscription, ends in "unsubscribe unknown" when the engine refused that subscription,
        // and in a plain "unsubscribe" when it was accepted and a later step failed.
        std::vector<std::string> subscriptionCalls;
    };
    const Case cases[] = {
        {"exclude manager",
         [](InfrastructureImpl& i) {
             i.root.Refuse<exclude::IFileMatch>(ozu::eNoInterface, exclude::files::eCLSID);
         },
         "Cannot create qel::ExcludeManager",
         {}},
        {"threat action decider",
         [](InfrastructureImpl& i) { i.root.Refuse<qel::IQelTaskManager>(); },
         "Cannot create qel::ThreatActionDecider",
         {}},
        {"threat subscriptions",
         [](InfrastructureImpl& i) { i.subscription.result = ozu::eNoInterface; },
         "Cannot subscribe to IThreatProcessingEventsSubscription",
         {"subscribe", "unsubscribe unknown"}},
        {"bases events observer",
         [](InfrastructureImpl& i) { i.bases.result = ozu::eNoInterface; },
         "Cannot subscribe antimalware::IBasesLoadEventsSubscription",
         {"subscribe", "unsubscribe"}},
    };
    // The fakes are new for each case but the controller is the same one, run four times. A failed
    // run must therefore leave nothing in it that would disturb the next.
    for (const Case& c : cases) {
        ozu::object::Scoped<InfrastructureImpl> infrastructure;
        ozu::object::Scoped<ReporterImpl> reporter;
        c.withhold(infrastructure);
        // All four cases must surface as the same code, whether it comes from a refused lookup in
        // the root or from a subscription that answers with it.
        EXPECT_EQ(m_controller->Run(&infrastructure, &reporter), ozu::eNoInterface) << c.step;
        const auto lines = infrastructure.tracer.Lines();
        const auto traced = [&](const std::string& text) {
            // Looks for a part of the line, as the traced message may carry more than the expected
            // text.
            return std::any_of(lines.begin(), lines.end(),
                               [&](const auto& line) { return line.text.find(text) != std::string::npos; });
        };
        EXPECT_TRUE(traced(c.failure)) << c.step;
        EXPECT_TRUE(traced(std::string("Start-up failed at ") + c.step)) << c.step;
        // The threats subscription, once made, is taken back once, even when the engine refused it.
        EXPECT_EQ(infrastructure.subscription.calls, c.subscriptionCalls) << c.step;
    }
}

// The root here has no transport, so the start-up comes up to the remote server and ends there.
TEST_F(ProductControllerTest, ComesUpToTheRemoteServerAndWithoutTheTransportGoesDownInReverse) {
    // Taken before the run so that the recorded start time can be bracketed. The clock counts
    // whole seconds and all three readings may be equal, hence the comparisons that allow
    // equality.
    const std::time_t before = std::time(nullptr);
    EXPECT_TRUE(OZU_FAILED(m_controller->Run(&m_infrastructure, &m_reporter)));
    // The interrupted tasks are looked for once, around the service's start.
    ASSERT_EQ(m_infrastructure.taskManager.checks.size(), 1u);
    EXPECT_GE(m_infrastructure.taskManager.checks[0], before);
    EXPECT_LE(m_infrastructure.taskManager.checks[0], std::time(nullptr));
    // The scheduler runs from after that check until the way down.
    EXPECT_EQ(m_infrastructure.taskManager.scheduler, (std::vector<std::string>{"start", "stop"}));
    // access gives a non-zero result when the file is missing. This holds both for a marker never
    // written and for one removed on the way down.
    EXPECT_NE(::access(m_marker.c_str(), F_OK), 0);
    // Exactly two states: a start-up that fails reports nothing between Starting and Stopped.
    EXPECT_EQ(m_reporter.states, (std::vector<uint32_t>{IApplicationStateReporter::Starting,
                                                        IApplicationStateReporter::Stopped}));
    const auto& lines = m_infrastructure.tracer.Lines();
    // The failing expression and the message have to stand in the same line; two separate lines
    // would not do.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.text.find("server.Initialize(m_startupData.socketPath)") != std::string::npos &&
               line.text.find("Cannot create remote server") != std::string::npos;
    }));
    // Compares the level and the whole text, so a message with anything added to it does not
    // count.
    const auto traced = [&](int32_t level, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.level == level && line.text == text; });
    };
    EXPECT_TRUE(traced(ozu::eTraceInfo, "Cleaning containers scan directory ..."));
    EXPECT_TRUE(traced(ozu::eTraceInfo, "Creating exclude manager ..."));
    EXPECT_TRUE(traced(ozu::eTraceInfo, "Creating threats subscription ..."));
    // This root has no legacy platform to hear the scanner on: the observer's set-up fails and the
    // service comes up without scan events.
    EXPECT_TRUE(traced(ozu::eTraceInfo, "Creating scan events observer ..."));
    EXPECT_EQ(m_infrastructure.subscription.calls, (std::vector<std::string>{"subscribe", "unsubscribe"}));
    EXPECT_EQ(m_infrastructure.bases.calls, (std::vector<std::string>{"subscribe", "unsubscribe"}));
    // This root has no service manager to keep the object scanner's settings.
    EXPECT_TRUE(traced(ozu::eTraceWarning, "Cannot update Other detection settings"));
    // Nor a host blocker, without which the service runs on.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.text.find("Cannot get host_blocker::IHostBlockerState interface") != std::string::npos;
    }));
    // The order of creation backwards, with the trace channel last so that the releases before it
    // can still be traced. A new component belongs at the mirrored place: the exclude manager is
    // made before the threat subscriptions and so stands below them here. The remote server is
    // absent because it was never made.
    EXPECT_EQ(TracedReleases(), (std::vector<std::string>{"quiet-time pages",
                                                          "scheduler",
                                                          "task runs",
                                                          "after-update invoker",
                                                          "host blocker",
                                                          "cloud-network statistics sender",
                                                          "segment discovery observer",
                                                          "cloud-network status observer",
                                                          "bases events observer",
                                                          "scan events observer",
                                                          "threat subscriptions",
                                                          "threat action decider",
                                                          "settings exporter",
                                                          "monitoring-agent task creator",
                                                          "startup logger disabler",
                                                          "traces status provider",
                                                          "exclude manager",
                                                          "event storer",
                                                          "syslog output",
                                                          "event demultiplexer",
                                                          "application settings handler",
                                                          "start-up scope",
                                                          "watchdog timer",
                                                          "exception handler",
                                                          "service manager",
                                                          "start-up data provider",
                                                          "product service locator",
                                                          "trace channel"}));
    // The service manager had started, so it is stopped once although the failure came from a
    // later step.
    EXPECT_EQ(m_infrastructure.calls, (std::vector<std::string>{"start", "stop"}));
    // On Linux for x86 and ARM, 11 is SIGSEGV and 12 is SIGUSR2, the two signals given to
    // HandleException further down. They are removed in the order they were added, not in reverse.
    EXPECT_EQ(m_infrastructure.filter.calls,
              (std::vector<std::string>{"add 11", "add 12", "remove 11", "remove 12"}));

    // The storer was attached to the bus: ApplicationStarted reached the events database.
    sqlite3* db = nullptr;
    // Opened read-only, so a missing database makes the open fail instead of creating an empty
    // file.
    ASSERT_EQ(sqlite3_open_v2(m_events.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT EventType FROM Events ORDER BY EventId", -1, &query, nullptr),
              SQLITE_OK);
    std::vector<int> stored;
    while (sqlite3_step(query) == SQLITE_ROW) {
        stored.push_back(sqlite3_column_int(query, 0));
    }
    // The statement has to be finalized first: sqlite3_close refuses with SQLITE_BUSY while one is
    // still open.
    sqlite3_finalize(query);
    sqlite3_close(db);
    // Compares the whole list, so a second event stored during the failed start-up or the way down
    // would fail the test.
    EXPECT_EQ(stored, std::vector<int>{static_cast<int>(qel::types::EventName::ApplicationStarted)});

    // These are fixed paths outside the test's folder. The fake start only records them, so
    // nothing is opened there on its account.
    const auto& p = m_infrastructure.parameters;
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(p.manifestName), "vorn.esm");
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(p.settingsDatabasePath),
              "/var/opt/orvanel/vorn/private/storage/vorn_settings.kvdb");
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(p.storageDatabasePath),
              "/var/opt/orvanel/vorn/private/storage/vorn_storage.kvdb");
    EXPECT_TRUE(p.saveSettings);
    EXPECT_TRUE(p.saveData);
    EXPECT_EQ(p.flags, 0u);
}

// A file that cannot be opened gives an empty string and no error. A check that some text is
// absent would then pass, so it needs a check for present text beside it.
std::string FileText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// With General.StartupTraces the channel comes first and goes last, so the start-up log holds the whole
// start-up at every level, while the main file keeps to the settings' level.
TEST_F(ProductControllerTest, WithStartupTracesTheStartupLogHoldsTheWholeStartUp) {
    // The controller was built in SetUp, so this test relies on Run seeing the present values of
    // m_data and m_settings, not those at construction.
    m_data.startupTraces = true;
    m_settings.traceLevel = qel::types::TraceLevel::NotDetailed;
    m_settings.traceFolder = ozu::text::NativeToUtf16(m_folder);
    auto& infrastructure = m_infrastructure;
    // Created at eTraceNone, so the lines found in the logs below depend on the run itself turning
    // tracing on.
    ASSERT_EQ(platform::CreateTracer({ozu::eTraceNone, ""}, infrastructure.platformTracer.Ref()), ozu::sOk);
    // The raw pointer serves to read calls after the run; infrastructure.timer holds the object
    // until then.
    auto* timer = new ozu::Object<TimerImpl, ozu::SimpleObjectFactory>();
    infrastructure.timer = ozu::objptr_t<ozu::ITimer>(timer, false);
    infrastructure.root.Offer<ozu::ITracer>(infrastructure.platformTracer.get()).Offer<ozu::ITimer>(timer);

    EXPECT_TRUE(OZU_FAILED(m_controller->Run(&m_infrastructure, &m_reporter)));
    // The disabler, the statistics sender and the quiet-time pages were made, and released with the
    // start-up's failure; no work came, so the quiet time was never armed.
    EXPECT_EQ(timer->calls,
              (std::vector<std::string>{"set 300000", "set 300000", "cancel", "cancel", "cancel"}));
    const std::string startup = FileText(m_folder + "/vorn_startup.log");
    EXPECT_NE(startup.find("\tDBG\tInitializing remote server ..."), std::string::npos);
    EXPECT_NE(startup.find("\tINF\tReleasing trace channel\n"), std::string::npos);
    EXPECT_NE(startup.find("\nEnd of trace file, local time: "), std::string::npos);
    std::string main;
    // The full name is not known here, only that it begins with the process number. For process
    // 4321 the prefix is "vorn.4321."; its last dot keeps out the files of process 43210, and
    // neither vorn.mrk nor vorn_startup.log matches.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        if (entry.path().filename().string().starts_with("vorn." + std::to_string(::getpid()) + ".")) {
            main = FileText(entry.path());
        }
    }
    // Also proves that the main file was found and read; without it, the two checks for absent
    // levels would hold for an empty string.
    EXPECT_NE(main.find("\tERR\tStart-up failed at remote server: "), std::string::npos);
    EXPECT_EQ(main.find("\tDBG\t"), std::string::npos);
    EXPECT_EQ(main.find("\tINF\t"), std::string::npos);
    EXPECT_NE(main.find("\nEnd of trace file, local time: "), std::string::npos);
}

TEST_F(ProductControllerTest, AFailedStepEndsTheStartUpWithItsResult) {
    // The service manager's start is the step that fails here, and its code must come out of Run
    // unchanged.
    m_infrastructure.startResult = ozu::eAccessDenied;
    EXPECT_EQ(m_controller->Run(&m_infrastructure, &m_reporter), ozu::eAccessDenied);
    EXPECT_NE(::access(m_marker.c_str(), F_OK), 0);
    EXPECT_EQ(m_reporter.states, (std::vector<uint32_t>{IApplicationStateReporter::Starting,
                                                        IApplicationStateReporter::Stopped}));
    // Just the three components made before the service manager. The service manager is not among
    // them, as its start failed and there is nothing to release.
    EXPECT_EQ(TracedReleases(), (std::vector<std::string>{"start-up data provider", "product service locator",
                                                          "trace channel"}));
    // The exception handler is added after the service manager has started, so this run never
    // reaches the filter.
    EXPECT_TRUE(m_infrastructure.filter.calls.empty());
}

TEST_F(ProductControllerTest, AnswersTheStartUpDataItWasGiven) {
    ozu::objptr_t<qel::IStartupDataProvider> provider;
    ASSERT_EQ(m_controller.QueryInterface(provider.Ref()), ozu::sOk);
    // Compares addresses: the provider answers with the very object passed to the constructor, so
    // m_data has to outlive the controller.
    EXPECT_EQ(&provider->GetStartupData(), &m_data);
    ozu::objptr_t<IApplicationController> application;
    EXPECT_EQ(m_controller.QueryInterface(application.Ref()), ozu::sOk);
    // Initialize is declined even with a valid infrastructure; Run receives the infrastructure as
    // its own argument and needs no earlier call.
    EXPECT_EQ(application->Initialize(&m_infrastructure), ozu::eNotImplemented);
}

TEST_F(ProductControllerTest, LetsTheCrashHandlingGoOnAfterIgnoringSigabrt) {
    // The handling of a signal belongs to the whole process. The former SIGABRT action is saved
    // here and restored at the end, or later tests would run with SIGABRT ignored.
    struct sigaction before {};
    ::sigaction(SIGABRT, nullptr, &before);
    EXPECT_EQ(m_controller->HandleException(SIGSEGV), 1);
    struct sigaction now {};
    ::sigaction(SIGABRT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGABRT, &before, nullptr);
}

// EXPECT_EXIT runs the block in a child process, so the new group and the death stay out of the
// test program. The child has to survive the group's SIGABRT, since only a death by SIGSEGV
// passes. If HandleException returned, _Exit(0) would end the child normally and fail the test.
TEST_F(ProductControllerTest, TheWatchdogsHeadshotEndsInASegmentationFault) {
    // In a process group of its own, so that the group's SIGABRT reaches no one else.
    EXPECT_EXIT(
        {
            ::setpgid(0, 0);
            m_controller->HandleException(SIGUSR2);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
