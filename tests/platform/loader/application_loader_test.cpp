#include "platform/loader/application_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "platform/root_locator/root_locator.h"

namespace {

using namespace app_core::loader;

// A root with nothing but the locator itself; records the tracer options the loader chose.
platform::TracerOptions g_tracerOptions;
result_t CreateBareRoot(const platform::RootServicesOptions& options, ozu::IServiceLocator** out) {
    g_tracerOptions = options.tracer;
    platform::RootLocator* root = nullptr;
    const result_t result = platform::CreateRootLocator(&root);
    *out = root;
    return result;
}
}  // namespace

namespace {

// Does in Run what an application does with the infrastructure, and remembers what it found.
class ApplicationImpl : public ozu::object::Ifaces<IApplicationController> {
public:
    result_t Initialize(IApplicationInfrastructureLoader*) override { return ozu::eNotImplemented; }
    result_t Run(IApplicationInfrastructureLoader* loader, IApplicationStateReporter* reporter) override {
        ++runs;
        EXPECT_EQ(reporter->StateChanged(IApplicationStateReporter::Starting, 1000, 0, 0), ozu::sOk);
        ozu::objptr_t<ozu::IServiceLocator> root;
        EXPECT_EQ(loader->GetRootServiceLocator(root.Ref()), ozu::sOk);
        ozu::objptr_t<app_core::IExceptionFilter> filter;
        hasFilter = OZU_SUCCEEDED(ozu::GetInterface(root, filter.Ref()));
        if (startServiceManager) {
            EXPECT_EQ(loader->StartServiceManager(parameters), ozu::sOk);
            EXPECT_EQ(loader->StartServiceManager(parameters), ozu::eAlreadyExists);
        } else {
            EXPECT_EQ(loader->StopServiceManager(), ozu::eNotFound);
        }
        return result;
    }
    result_t OnStopRequested() override { return ozu::sOk; }

    int runs = 0;
    bool hasFilter = false;
    bool startServiceManager = false;
    ServiceManagerParameters parameters;
    result_t result = ozu::sOk;
};
using Application = ozu::object::Scoped<ApplicationImpl>;

result_t RunLoader(Application& application, const RunSettings& settings, uint32_t options) {
    ozu::objptr_t<platform::ApplicationLoader> loader(
        new ozu::Object<platform::ApplicationLoader, ozu::SimpleObjectFactory>(&CreateBareRoot), false);
    return loader->Run(settings, options, DumpSettings{}, nullptr, &application);
}

TEST(ApplicationLoader, RunsTheApplicationOnceAndReturnsItsResult) {
    for (const result_t expected : {ozu::sOk, ozu::sFalse, ozu::eAccessDenied}) {
        Application application;
        application.result = expected;
        EXPECT_EQ(RunLoader(application, RunSettings{}, 0), expected);
        EXPECT_EQ(application.runs, 1);
        EXPECT_FALSE(application.hasFilter);
    }
    Application application;
    EXPECT_EQ(RunLoader(application, RunSettings{}, kRunOptionCrashHandling), ozu::sOk);
    EXPECT_TRUE(application.hasFilter);
}

TEST(ApplicationLoader, TracesToAFileOfTheTraceFolderOnlyWhenAsked) {
    char pattern[] = "/tmp/application_loader_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/traces";
    RunSettings settings;
    Application application;
    ASSERT_EQ(RunLoader(application, settings, 0), ozu::sOk);
    EXPECT_EQ(g_tracerOptions.level, 0u);
    EXPECT_TRUE(g_tracerOptions.path.empty());

    settings.trace.emplace();
    settings.trace->enabled = true;
    settings.trace->level = 800;
    settings.trace->folder = ozu::text::NativeToUtf16(folder);
    settings.trace->fileBaseName = u"vorn.42.";
    ASSERT_EQ(RunLoader(application, settings, 0), ozu::sOk);
    EXPECT_EQ(g_tracerOptions.level, 800u);
    EXPECT_EQ(g_tracerOptions.path.rfind(folder + "/vorn.42.", 0), 0u) << g_tracerOptions.path;
    EXPECT_EQ(g_tracerOptions.path.substr(g_tracerOptions.path.size() - 4), ".log");
    EXPECT_EQ(::access(folder.c_str(), F_OK), 0);
    std::system((std::string("rm -rf ") + pattern).c_str());
}

TEST(ApplicationLoader, LendsOneServiceManager) {
    char pattern[] = "/tmp/application_loader_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::ofstream(folder + "/test.esm") << "# nothing\n";
    Application application;
    application.startServiceManager = true;
    application.parameters.modulePaths = {ozu::text::NativeToUtf16(folder + "/libbenchware_services.so")};
    application.parameters.settingsDatabasePath = ozu::text::NativeToUtf16(folder + "/settings.kvdb");
    application.parameters.storageDatabasePath = ozu::text::NativeToUtf16(folder + "/storage.kvdb");
    application.parameters.saveSettings = true;
    application.parameters.manifestName = u"test.esm";
    // The application leaves its service manager running: the loader stops it, saving what it should.
    EXPECT_EQ(RunLoader(application, RunSettings{}, 0), ozu::sOk);
    EXPECT_EQ(::access((folder + "/settings.kvdb").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder + "/storage.kvdb").c_str(), F_OK), 0);
    std::system(("rm -rf " + folder).c_str());
}

TEST(ApplicationLoader, NeedsAnApplication) {
    ozu::objptr_t<platform::ApplicationLoader> loader(
        new ozu::Object<platform::ApplicationLoader, ozu::SimpleObjectFactory>(&CreateBareRoot), false);
    EXPECT_EQ(loader->Run(RunSettings{}, 0, DumpSettings{}, nullptr, nullptr), ozu::eInvalidArgument);
}

}  // namespace
