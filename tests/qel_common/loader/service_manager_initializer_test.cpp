/*
 * Checks that a scoped initializer turns its settings into parameters for the platform's
 * infrastructure loader, starts the service manager with them and stops it when the scope ends. A
 * recording loader stands in for the platform and keeps the order of calls and the last
 * parameters. Init first needs a tracer from the locator, and a start that fails must not be
 * followed by a stop.
 */
#include "qel_common/loader/service_manager_initializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/text/convert.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/support/fake_locator.h"

namespace {

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// Records what the initializer asks of the platform.
class RecordingInfrastructure
    : public ozu::object::Ifaces<app_core::loader::IApplicationInfrastructureLoader> {
public:
    result_t GetRootServiceLocator(ozu::IServiceLocator**) override { return ozu::eNotImplemented; }
    // The call is recorded before the result is returned, so a refused start shows up in the list
    // as well.
    result_t StartServiceManager(const app_core::loader::ServiceManagerParameters& parameters) override {
        calls.push_back("start");
        received = parameters;
        return startResult;
    }
    result_t StopServiceManager() override {
        calls.push_back("stop");
        return ozu::sOk;
    }

    // Set by a test before Init to make the start fail.
    result_t startResult = ozu::sOk;
    std::vector<std::string> calls;
    // A copy, so the parameters can still be examined after the initializer is gone.
    app_core::loader::ServiceManagerParameters received;
};
using FakeInfrastructure = ozu::object::Scoped<RecordingInfrastructure>;

// Gives a tracer, as the root locator does.
class TracerLocator : public vorn_test::FakeLocator {
public:
    // The null tracer is enough to satisfy the lookup in Init; nothing is checked about what is
    // traced.
    TracerLocator() { Offer<ozu::ITracer>(ozu::detail::NullTracer::Instance()); }
};

// Shared arguments for the tests. The library directory ends in "/" and the database directory
// does not, so both ways of joining a path are covered.
result_t InitControlTool(qel::ScopedServiceManagerInitializer& initializer, ozu::IServiceLocator* locator,
                         app_core::loader::IApplicationInfrastructureLoader* loader, bool start) {
    return initializer.Init(locator, loader,
                            {.start = start,
                             .settingsDatabase = u"vorn-control_settings.kvdb",
                             .storageDatabase = u"vorn-control_storage.kvdb",
                             .manifest = u"vorn-control.esm",
                             .libraryDirectory = u"/opt/orvanel/vorn/lib64/",
                             .databaseDirectory = u"/var/opt/orvanel/vorn/private/storage/kvdb-user",
                             .basesDirectory = u"",
                             .cacheDirectory = u"",
                             .saveSettings = false,
                             .saveData = true});
}

TEST(ScopedServiceManagerInitializer, StartsWithTheGivenParametersAndStopsAtTheEnd) {
    // The locator and the loader are declared outside the inner scope because the initializer's
    // destructor still calls StopServiceManager on the loader.
    TracerLocator locator;
    FakeInfrastructure loader;
    // With start set to false the platform is called all the same; the difference lies in the
    // flags it receives.
    for (const bool start : {false, true}) {
        // One loader serves both rounds, so the calls of the first must not count in the second.
        loader.calls.clear();
        {
            qel::ScopedServiceManagerInitializer initializer(false);
            ASSERT_EQ(InitControlTool(initializer, &locator, &loader, start), ozu::sOk);
            EXPECT_EQ(loader.calls, std::vector<std::string>{"start"});
        }
        // The stop appears once the inner scope has closed, which shows that the destructor made
        // the call.
        EXPECT_EQ(loader.calls, (std::vector<std::string>{"start", "stop"}));
        const auto& p = loader.received;
        ASSERT_EQ(p.modulePaths.size(), 2u);
        EXPECT_EQ(Narrow(p.modulePaths[0]), "/opt/orvanel/vorn/lib64/libbenchware_services.so");
        EXPECT_EQ(Narrow(p.modulePaths[1]), "/opt/orvanel/vorn/lib64/libkey_value_storage.so");
        // A "/" is added only where the directory lacks one.
        EXPECT_EQ(Narrow(p.settingsDatabasePath),
                  "/var/opt/orvanel/vorn/private/storage/kvdb-user/vorn-control_settings.kvdb");
        EXPECT_EQ(Narrow(p.storageDatabasePath),
                  "/var/opt/orvanel/vorn/private/storage/kvdb-user/vorn-control_storage.kvdb");
        EXPECT_FALSE(p.saveSettings);
        EXPECT_TRUE(p.saveData);
        EXPECT_EQ(Narrow(p.manifestName), "vorn-control.esm");
        // start = true gives flags 0, and start = false gives kServiceManagerDoNotStart.
        EXPECT_EQ(p.flags, start ? 0u : app_core::loader::kServiceManagerDoNotStart);
    }
}

TEST(ScopedServiceManagerInitializer, AFailedStartIsNotStopped) {
    TracerLocator locator;
    FakeInfrastructure loader;
    loader.startResult = ozu::eAccessDenied;
    {
        qel::ScopedServiceManagerInitializer initializer(true);
        // The platform's error comes back from Init unchanged.
        EXPECT_EQ(InitControlTool(initializer, &locator, &loader, true), ozu::eAccessDenied);
    }
    // The destructor has run by now, and it must not stop a manager that never started.
    EXPECT_EQ(loader.calls, std::vector<std::string>{"start"});
}

TEST(ScopedServiceManagerInitializer, NeedsATracer) {
    vorn_test::FakeLocator locator;
    FakeInfrastructure loader;
    {
        qel::ScopedServiceManagerInitializer initializer(false);
        EXPECT_EQ(InitControlTool(initializer, &locator, &loader, true), ozu::eNoInterface);
    }
    // The missing tracer ends Init before the platform is asked for anything, so neither a start
    // nor a stop is recorded.
    EXPECT_TRUE(loader.calls.empty());
}

}  // namespace
