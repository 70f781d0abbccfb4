#include "product_bl/service_host/product_controller.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "ozu/text/convert.h"
#include "ozu/trace/recording_tracer.h"
#include "product_bl/app_settings/settings_xml.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace {

using namespace app_core::loader;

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

class HeapImpl : public ozu::object::Ifaces<ozu::IAllocator> {
public:
    void* Alloc(std::uint64_t size) override { return std::malloc(size); }
    void* Realloc(void* block, std::uint64_t size) override { return std::realloc(block, size); }
    void Free(void* block) override { std::free(block); }
};

class RootImpl : public ozu::object::Ifaces<ozu::IServiceLocator> {
public:
    result_t GetService(ozu::iid_t iid, uint32_t key, void** out) override {
        if (iid == ozu::IidOf<ozu::IAllocator>()) {
            return heap.QueryInterface(0, out);
        }
        if (iid == ozu::IidOf<ozu::ITracer>()) {
            return tracer.QueryInterface(iid, out);
        }
        if (iid == ozu::IidOf<app_core::IExceptionFilter>()) {
            return filter.QueryInterface(0, out);  // a scoped object answers its primary view only
        }
        // Meta information and storage, which the settings handler works with.
        return services.Locator()->GetService(iid, key, out);
    }
    qel::testing::SettingsServices services;
    ozu::RecordingTracer tracer{ozu::eTraceInfo};
    ozu::object::Scoped<FilterImpl> filter;
    ozu::object::Scoped<HeapImpl> heap;
};

class InfrastructureImpl : public ozu::object::Ifaces<IApplicationInfrastructureLoader> {
public:
    result_t GetRootServiceLocator(ozu::IServiceLocator** out) override {
        return root.QueryInterface(0, reinterpret_cast<void**>(out));
    }
    result_t StartServiceManager(const ServiceManagerParameters& p) override {
        calls.push_back("start");
        parameters = p;
        return startResult;
    }
    result_t StopServiceManager() override {
        calls.push_back("stop");
        return ozu::sOk;
    }
    ozu::object::Scoped<RootImpl> root;
    result_t startResult = ozu::sOk;
    std::vector<std::string> calls;
    ServiceManagerParameters parameters;
};

// Records the states and lets the test wait for one.
class ReporterImpl : public ozu::object::Ifaces<IApplicationStateReporter> {
public:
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
    std::vector<uint32_t> states;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class ProductControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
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
        qel::settings::AppSettings stored;
        stored.eventsStoragePath = m_events.c_str();
        stored.traceFolder = ozu::text::NativeToUtf16(m_folder);
        ASSERT_EQ(qel::settings_xml::WriteXmlFile(m_paths.settings.appSettings, stored), ozu::sOk);
        m_data.socketPath = (m_folder + "/control").c_str();
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &stop, &m_mask);
        m_controller = ozu::objptr_t<qel::ProductController>(
            new ozu::Object<qel::ProductController, ozu::SimpleObjectFactory>(m_data, m_paths), false);
    }
    void TearDown() override {
        m_controller.reset();
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        std::system(("rm -rf " + m_folder).c_str());
    }

    std::vector<std::string> TracedReleases() {
        std::vector<std::string> releases;
        for (const auto& line : m_infrastructure.root.tracer.Lines()) {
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
    sigset_t m_mask{};
    ozu::object::Scoped<InfrastructureImpl> m_infrastructure;
    ozu::object::Scoped<ReporterImpl> m_reporter;
    ozu::objptr_t<qel::ProductController> m_controller;
};

// The root here has no transport, so the start-up comes up to the remote server and ends there.
TEST_F(ProductControllerTest, ComesUpToTheRemoteServerAndWithoutTheTransportGoesDownInReverse) {
    const std::string leftover = m_paths.containersScanDirectory + "s1";
    ASSERT_EQ(std::system(("mkdir -p " + leftover).c_str()), 0);
    EXPECT_TRUE(OZU_FAILED(m_controller->Run(&m_infrastructure, &m_reporter)));
    EXPECT_NE(::access(leftover.c_str(), F_OK), 0) << "the containers scan directory was not cleaned";
    EXPECT_NE(::access(m_marker.c_str(), F_OK), 0);
    EXPECT_EQ(m_reporter.states, (std::vector<uint32_t>{IApplicationStateReporter::Starting,
                                                        IApplicationStateReporter::Stopped}));
    const auto& lines = m_infrastructure.root.tracer.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.text.find("server.Initialize(m_startupData.socketPath)") != std::string::npos &&
               line.text.find("Cannot create remote server") != std::string::npos;
    }));
    const auto traced = [&](int32_t level, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.level == level && line.text == text; });
    };
    EXPECT_TRUE(traced(ozu::eTraceInfo, "Cleaning containers scan directory ..."));
    // This root has no service manager to keep the object scanner's settings.
    EXPECT_TRUE(traced(ozu::eTraceWarning, "Cannot update Other detection settings"));
    EXPECT_EQ(
        TracedReleases(),
        (std::vector<std::string>{"settings exporter", "event storer", "syslog output", "event demultiplexer",
                                  "application settings handler", "exception handler", "service manager",
                                  "start-up data provider", "product service locator"}));
    EXPECT_EQ(m_infrastructure.calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(m_infrastructure.root.filter.calls,
              (std::vector<std::string>{"add 11", "add 12", "remove 11", "remove 12"}));

    // The storer was attached to the bus: ApplicationStarted reached the events database.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_events.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT EventType FROM Events ORDER BY EventId", -1, &query, nullptr),
              SQLITE_OK);
    std::vector<int> stored;
    while (sqlite3_step(query) == SQLITE_ROW) {
        stored.push_back(sqlite3_column_int(query, 0));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    EXPECT_EQ(stored, std::vector<int>{static_cast<int>(qel::types::EventName::ApplicationStarted)});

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

TEST_F(ProductControllerTest, AFailedStepEndsTheStartUpWithItsResult) {
    m_infrastructure.startResult = ozu::eAccessDenied;
    EXPECT_EQ(m_controller->Run(&m_infrastructure, &m_reporter), ozu::eAccessDenied);
    EXPECT_NE(::access(m_marker.c_str(), F_OK), 0);
    EXPECT_EQ(m_reporter.states, (std::vector<uint32_t>{IApplicationStateReporter::Starting,
                                                        IApplicationStateReporter::Stopped}));
    EXPECT_EQ(TracedReleases(),
              (std::vector<std::string>{"start-up data provider", "product service locator"}));
    EXPECT_TRUE(m_infrastructure.root.filter.calls.empty());
}

TEST_F(ProductControllerTest, AnswersTheStartUpDataItWasGiven) {
    ozu::objptr_t<qel::IStartupDataProvider> provider;
    ASSERT_EQ(m_controller.QueryInterface(provider.Ref()), ozu::sOk);
    EXPECT_EQ(&provider->GetStartupData(), &m_data);
    ozu::objptr_t<IApplicationController> application;
    EXPECT_EQ(m_controller.QueryInterface(application.Ref()), ozu::sOk);
    EXPECT_EQ(application->Initialize(&m_infrastructure), ozu::eNotImplemented);
}

TEST_F(ProductControllerTest, LetsTheCrashHandlingGoOnAfterIgnoringSigabrt) {
    struct sigaction before {};
    ::sigaction(SIGABRT, nullptr, &before);
    EXPECT_EQ(m_controller->HandleException(SIGSEGV), 1);
    struct sigaction now {};
    ::sigaction(SIGABRT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGABRT, &before, nullptr);
}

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
