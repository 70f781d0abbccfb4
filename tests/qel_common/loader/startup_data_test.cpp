/*
 * Checks how the startup ini file becomes StartupData: which defaults hold without a file, how
 * keys are converted, and how the languages follow from the locale. Each test writes its own file
 * in a fresh temporary folder and reads it back. Two kinds of trouble are kept apart: a single
 * value that does not parse keeps its default while the read succeeds, whereas an unreadable or
 * malformed file fails the read and leaves the data as it was.
 */
#include "qel_common/loader/startup_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class StartupIniTest : public ::testing::Test {
protected:
    // Makes the folder but not the file, so a test that writes nothing meets a missing ini file.
    void SetUp() override {
        char pattern[] = "/tmp/startup_ini_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_path = m_folder + "/vorn.ini";
    }
    void TearDown() override { std::system(("rm -rf " + m_folder).c_str()); }

    // Opening the stream empties an earlier file, so a test may call this repeatedly. The stream
    // is closed before the read begins.
    result_t Read(const std::string& text, qel::loader::StartupData& data) {
        std::ofstream(m_path) << text;
        return qel::loader::ReadStartupIni(m_path.c_str(), data);
    }

    std::string m_folder;
    std::string m_path;
};

TEST_F(StartupIniTest, MissingFileKeepsTheDefaults) {
    qel::loader::StartupData data;
    // A missing file is no failure. sFalse tells it apart from a file that was read, which gives
    // sOk.
    EXPECT_EQ(qel::loader::ReadStartupIni(m_path.c_str(), data), ozu::sFalse);
    EXPECT_STREQ(data.socketPath.c_str(), "/var/run/bl4control");
    EXPECT_STREQ(data.locale.c_str(), "en_US.UTF-8");
    EXPECT_STREQ(data.language.c_str(), "en");
    EXPECT_STREQ(data.productLanguage.c_str(), "en");
    EXPECT_STREQ(data.watchdogSocketPath.c_str(), "/var/run/wdserver.sock");
    EXPECT_TRUE(data.watchdog);
    EXPECT_FALSE(data.localeSet);
    EXPECT_FALSE(data.startupTraces);
    EXPECT_FALSE(data.useFanotify);
    EXPECT_EQ(data.pingInterval, 2000u);
    EXPECT_EQ(data.machineId, ozu::guid_t{});
}

TEST_F(StartupIniTest, ReadsEveryKey) {
    qel::loader::StartupData data;
    // The id is written with braces and blanks around it, and both are dropped. The mark is given
    // in hexadecimal, and "yes" and "1" both count as true.
    ASSERT_EQ(Read("[General]\n"
                   "Locale=ru_RU.UTF-8\n"
                   "PackageType=deb\n"
                   "UseFanotify=yes\n"
                   "StartupTraces=1\n"
                   "MachineId= {00112233-4455-6677-8899-aabbccddeeff} \n"
                   "[Watchdog]\n"
                   "PingInterval=500\n"
                   "[Network]\n"
                   "BypassMark=0x10\n",
                   data),
              ozu::sOk);
    EXPECT_STREQ(data.locale.c_str(), "ru_RU.UTF-8");
    EXPECT_STREQ(data.language.c_str(), "ru");
    EXPECT_STREQ(data.productLanguage.c_str(), "ru");
    EXPECT_STREQ(data.packageType.c_str(), "deb");
    EXPECT_TRUE(data.useFanotify);
    EXPECT_TRUE(data.startupTraces);
    EXPECT_EQ(data.machineId, ozu::GuidFromString("00112233-4455-6677-8899-aabbccddeeff"));
    EXPECT_EQ(data.pingInterval, 500u);
    EXPECT_EQ(data.bypassMark, 0x10u);
}

TEST_F(StartupIniTest, DerivesTheLanguagesFromTheLocale) {
    struct Case {
        const char* locale;
        const char* language;
        const char* productLanguage;
    };
    // The language needs a "_" in the locale: "ru_ru" gives "ru", but plain "ru" falls back to
    // "en". The product language is narrower, so "de_DE" gives "de" for the language and "en" for
    // the product.
    for (const Case& c :
         {Case{"ru_ru", "ru", "ru"}, Case{"ru", "en", "en"}, Case{"zh_CN.UTF-8", "zh-hans", "en"},
          Case{"de_DE", "de", "en"}, Case{"C", "en", "en"}}) {
        qel::loader::StartupData data;
        ASSERT_EQ(Read(std::string("[General]\nLocale=") + c.locale + "\n", data), ozu::sOk);
        EXPECT_STREQ(data.language.c_str(), c.language) << c.locale;
        EXPECT_STREQ(data.productLanguage.c_str(), c.productLanguage) << c.locale;
    }
}

TEST_F(StartupIniTest, ValuesThatDoNotParseKeepTheirDefaults) {
    struct Case {
        const char* text;
        bool useFanotify;
        std::uint32_t pingInterval;
        std::uint32_t bypassMark;
    };
    // Taken from a fresh object, so the test follows the default if it changes.
    const std::uint32_t mark = qel::loader::StartupData{}.bypassMark;
    // Words are case sensitive: "true" is taken, "Yes" is not. 99999999999 exceeds 32 bits and is
    // dropped, not cut down; -5 is not wrapped to a large unsigned number; "0x" has no digits.
    for (const Case& c : {Case{"[General]\nUseFanotify=Yes\n", false, 2000, mark},
                          Case{"[General]\nUseFanotify=true\n", true, 2000, mark},
                          Case{"[Watchdog]\nPingInterval=fast\n", false, 2000, mark},
                          Case{"[Watchdog]\nPingInterval=99999999999\n", false, 2000, mark},
                          Case{"[Watchdog]\nPingInterval=-5\n", false, 2000, mark},
                          Case{"[Network]\nBypassMark=0x\n", false, 2000, mark},
                          Case{"[General]\nMachineId=not-a-guid\n", false, 2000, mark}}) {
        qel::loader::StartupData data;
        ASSERT_EQ(Read(c.text, data), ozu::sOk) << c.text;
        EXPECT_EQ(data.useFanotify, c.useFanotify) << c.text;
        EXPECT_EQ(data.pingInterval, c.pingInterval) << c.text;
        EXPECT_EQ(data.bypassMark, c.bypassMark) << c.text;
        EXPECT_EQ(data.machineId, ozu::guid_t{}) << c.text;
    }
}

TEST_F(StartupIniTest, AFileThatCannotBeReadFailsAndChangesNothing) {
    qel::loader::StartupData data;
    data.packageType = "rpm";
    std::string reason;
    // A directory at the file's path exists but cannot be read as a file. Unlike permission bits,
    // this stops root too.
    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);
    EXPECT_TRUE(OZU_FAILED(qel::loader::ReadStartupIni(m_path.c_str(), data, &reason)));
    EXPECT_NE(reason.find("vorn.ini"), std::string::npos) << reason;
    // The directory must go before a file of the same name can be written below.
    ASSERT_EQ(::rmdir(m_path.c_str()), 0);

    // Emptied so that the next check cannot match text left from the first failure.
    reason.clear();
    std::ofstream(m_path) << "[General]\nPackageType=deb\n[General\n";
    EXPECT_EQ(qel::loader::ReadStartupIni(m_path.c_str(), data, &reason), ozu::eSyntaxError);
    EXPECT_NE(reason.find("line 3"), std::string::npos) << reason;
    EXPECT_STREQ(data.packageType.c_str(), "rpm");
}

}  // namespace
