// A writer killed at any moment leaves appSettings.xml whole: the old settings or the new ones.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "product_bl/app_settings/app_settings_handler.h"
#include "qel_common/tools/settings_xml/settings_xml.h"
#include "tests/product_bl/app_settings/valid_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel {
namespace {

using settings::AppSettings;

// Values the writer alternates between; the long list makes each file take many writes.
const char* const kValues[] = {"1111", "2222"};

settings::SettingsChangeList Change(const char* maxEvents, size_t round) {
    settings::SettingsChangeList list;
    list.serId = ozu::meta::Described<AppSettings>::kId;
    list.changes.push_back({ozu::types::string8_t("MaxEventsNumber"), ozu::types::string8_t(maxEvents)});
    for (size_t i = 0; i < 200; ++i) {
        const std::string name = "ExcludedMountPoints." + settings_xml::ItemName(i);
        const std::string value = "/mnt/" + std::to_string(round) + "/" + std::string(64, 'x');
        list.changes.push_back({ozu::types::string8_t(name.c_str()), ozu::types::string8_t(value.c_str())});
    }
    return list;
}

// The child: writes settings until it is killed, telling the parent once it has begun.
[[noreturn]] void WriteForever(const AppSettingsPaths& paths, int ready) {
    testing::SettingsServices services;
    ozu::objptr_t<AppSettingsHandler> handler;
    if (OZU_FAILED(CreateAppSettingsHandler(services.Locator(), paths, handler.Ref()))) {
        ::_exit(2);
    }
    const AppSettingsInitiator initiator{types::Initiator::SecurityCenter, {}, false};
    for (size_t round = 0;; ++round) {
        ValidationMessages messages;
        if (OZU_FAILED(handler->SetAppSettings(Change(kValues[round % 2], round), messages, initiator))) {
            ::_exit(3);
        }
        if (round == 1) {
            const char byte = 1;
            (void)!::write(ready, &byte, 1);
        }
    }
}

TEST(AppSettingsCrashSafetyTest, KilledWriterNeverLeavesAPartialFile) {
    char pattern[] = "/tmp/app_settings_crash_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    AppSettingsPaths paths;
    paths.appSettings = dir + "/appSettings.xml";
    paths.ixaAcceptance = dir + "/UseIXA.agreed";
    ASSERT_EQ(testing::WriteValidAppSettings(dir, paths.appSettings), ozu::sOk);

    for (int attempt = 0; attempt < 40; ++attempt) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            WriteForever(paths, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        char byte = 0;
        ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1) << "the writer did not start";
        ::close(pipeEnds[0]);
        // Kill points spread over the write cycle.
        ::usleep(static_cast<useconds_t>((attempt * 397) % 5000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

        AppSettings read;
        std::string reason;
        ASSERT_EQ(settings_xml::ReadXmlFile(paths.appSettings, read, &reason), ozu::sOk)
            << "attempt " << attempt << ": " << reason;
        EXPECT_TRUE(read.maxEventsNumber == 1111 || read.maxEventsNumber == 2222) << read.maxEventsNumber;
        EXPECT_EQ(read.excludedMountPoints.size(), 200u);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel
