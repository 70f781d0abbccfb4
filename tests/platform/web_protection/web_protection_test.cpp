// The web protection and application information stand-ins, which answer from what the service keeps.

#include "platform/web_protection/web_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/app_info/app_info_provider.h"
#include "platform/scanner/scan_engine.h"
#include "qel_common/loader/startup_data.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Owns a temporary folder for the length of a scope. The process id in the name keeps test
// programs that run at the same time out of each other's folders.
class Folder {
public:
    explicit Folder(const char* name)
        : path(fs::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    const fs::path path;
};

// The switch lives in the file, not in the instance: what one object sets, a second object created
// on the same path has to read back.
TEST(AntiPhishing, TheSilentDetectionSwitchIsKeptAcrossInstances) {
    Folder folder("anti_phishing");
    const std::string path = (folder.path / "silent").string();
    // Both values are tried so that a fixed default could not pass.
    for (const bool value : {true, false}) {
        ozu::objptr_t<qel::IQelAntiPhishingFacadeControl> first;
        ASSERT_EQ(CreateAntiPhishing(path, first.Ref()), ozu::sOk);
        ASSERT_EQ(first->SetSilentDetect(value), ozu::sOk);
        ozu::objptr_t<qel::IQelAntiPhishingFacadeControl> second;
        ASSERT_EQ(CreateAntiPhishing(path, second.Ref()), ozu::sOk);
        // Starts as the opposite, so the check holds only if the call really wrote its result.
        bool silent = !value;
        ASSERT_EQ(second->GetSilentDetect(silent), ozu::sOk);
        EXPECT_EQ(silent, value);
    }
    // Text that is no stored switch value does not stop creation; the syntax error appears when
    // the switch is read.
    std::ofstream(path, std::ios::trunc) << "yes";
    ozu::objptr_t<qel::IQelAntiPhishingFacadeControl> damaged;
    ASSERT_EQ(CreateAntiPhishing(path, damaged.Ref()), ozu::sOk);
    bool silent = false;
    EXPECT_EQ(damaged->GetSilentDetect(silent), ozu::eSyntaxError);
}

TEST(WebAvInfo, WithoutTheTaskManagerTheUserListFailsAndTheOthersAreEmpty) {
    vorn_test::FakeLocator locator;
    ozu::objptr_t<qel::IWebAvInfoProvider> web;
    ASSERT_EQ(CreateWebAvInfo(&locator, web.Ref()), ozu::sOk);
    qel::ssl::Excludes excludes;
    // A leftover entry proves that the provider empties the list instead of adding to it.
    excludes.push_back(u"stale");
    EXPECT_EQ(web->GetAutoSslExcludes(excludes), ozu::sOk);
    EXPECT_TRUE(excludes.empty());
    EXPECT_EQ(web->GetTrafmonSslExcludes(excludes), ozu::sOk);
    EXPECT_TRUE(excludes.empty());
    // The locator offers nothing, so the user's list, which depends on another service, reports
    // the missing interface instead of an empty list.
    EXPECT_EQ(web->GetUserSslExcludes(excludes), ozu::eNoInterface);
}

// Returns its data by reference, so a test can change the fields between two calls and the
// provider sees the new values.
class FakeStartupData final : public vorn_test::StackObject<qel::IStartupDataProvider> {
public:
    const qel::loader::StartupData& GetStartupData() override { return data; }
    qel::loader::StartupData data;
};

// The engine as the locator gives it; the provider only asks whether it is there.
class FakeScanEngine final : public vorn_test::StackObject<platform::scanner::IScanEngine> {
public:
    // Each operation of this engine fails, so a provider that tried to scan or update with it
    // would get an error.
    result_t BeginScan(const platform::scanner::ScanRunInfo&,
                       std::unique_ptr<platform::scanner::ObjectScan>&) override {
        return ozu::eNotImplemented;
    }
    result_t BeginObjectCheck(const platform::scanner::ScanRunInfo&,
                              std::unique_ptr<platform::scanner::ObjectCheck>&) override {
        return ozu::eNotImplemented;
    }
    result_t UpdateBases() override { return ozu::eNotImplemented; }
};

// Asks the same provider twice, first with startup data alone and then with container mode, a
// dump, a signature list and an engine added. The second answer must differ, which shows that the
// provider looks at its sources on each call and keeps no result from the first.
TEST(AppInfoProvider, NameVersionContainerAndCrashDumpComeFromTheService) {
    Folder dumps("dumps");
    FakeStartupData startup;
    startup.data.version = "12.3.0.45";
    vorn_test::FakeLocator locator;
    locator.Offer<qel::IStartupDataProvider>(&startup);
    ozu::objptr_t<qel::IAppInfoProvider> provider;
    Folder bases("bases");
    ASSERT_EQ(CreateAppInfoProvider(&locator, dumps.path.string(), bases.path.string(), provider.Ref()),
              ozu::sOk);

    qel::AppInfo info;
    ASSERT_EQ(provider->GetAppInfo(info), ozu::sOk);
    EXPECT_EQ(info.version, ozu::types::string8_t("12.3.0.45"));
    EXPECT_EQ(info.name.id, qel::Msg::QelProductTitle1);
    ASSERT_EQ(info.name.params.size(), 1u);
    EXPECT_EQ(*info.name.params[0].text, ozu::types::string8_t("12.3"));
    EXPECT_EQ(info.basesLoaded, 0u) << "no scanning engine";
    EXPECT_EQ(info.components[qel::AppInfo::Firewall].state, 9u) << "no engine here";
    EXPECT_FALSE(info.crashDumpGenerated);

    startup.data.containerMode = true;
    // The dump's name carries the version from the startup data.
    std::ofstream(dumps.path / "vorn_12.3.0.45_1_2.dmp") << "dump";
    const fs::path list = bases.path / "own.sig";
    // The stream is a temporary, so the file is written and closed before its mode and times are
    // set below; a later write would replace the modification time.
    std::ofstream(list) << "vorn-signatures 1\nTrojan.Sample.A Trojware 0 4d5a\n";
    ::chmod(list.c_str(), 0644);
    // The first entry is the access time and the second the modification time; both are fixed so
    // that the release time can be predicted.
    const timespec released[] = {{1614834367, 0}, {1614834367, 0}};
    ::utimensat(AT_FDCWD, list.c_str(), released, 0);
    FakeScanEngine engine;
    locator.Offer<platform::scanner::IScanEngine>(&engine);
    ASSERT_EQ(provider->GetAppInfo(info), ozu::sOk);
    EXPECT_EQ(info.basesLoaded, 1u);
    // The list's time in seconds is scaled to ten million ticks per second and shifted by a fixed
    // offset, giving 132593079670000000.
    EXPECT_EQ(info.basesReleaseTime, 1614834367LL * 10000000 + 116444736000000000LL);
    // Container mode and the engine were both switched on before this call, so the states checked
    // here reflect the two together.
    EXPECT_EQ(info.components[qel::AppInfo::FileMonitoring].state, 10u);
    EXPECT_EQ(info.components[qel::AppInfo::AppControl].state, 10u);
    EXPECT_TRUE(info.crashDumpGenerated);

    vorn_test::FakeLocator empty;
    ozu::objptr_t<qel::IAppInfoProvider> lost;
    // Creation succeeds even with an empty locator; the missing startup data is reported only when
    // the information is asked for.
    ASSERT_EQ(CreateAppInfoProvider(&empty, dumps.path.string(), bases.path.string(), lost.Ref()), ozu::sOk);
    EXPECT_EQ(lost->GetAppInfo(info), ozu::eNoInterface);
}

}  // namespace
}  // namespace platform
