/*
 * Checks the same tools without touching the installed product: fixtures hand the functions a
 * ProductLocations that points into a fresh temporary directory. The tests write small input files
 * there and compare the results, with separate codes for a missing file and for one without a
 * match. The locale tests instead change the process-wide locale and LC_ALL, so each first sets a
 * known state. The last tests compare files by identity and look at the test program itself.
 */
#include "qel_common/tools/product_paths/install_state.h"
#include "qel_common/tools/product_paths/known_executables.h"
#include "qel_common/tools/product_paths/process_identity.h"

#include "ozu/trace/recording_tracer.h"
#include "tests/process_manager/interfaces/fake_services.h"
#include "tests/support/fake_locator.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qel::tools {
namespace {

// Gives each test its own directory and a ProductLocations leading into it. The path strings are
// members, so they live as long as m_where does. SetUp creates none of the files, which lets a
// test check the missing-file result first.
class ScratchData : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X letters in place with the name it
        // chose.
        char pattern[] = "/tmp/product_paths_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_directory = std::string(pattern) + "/";
        m_where.dataDirectory = m_directory.c_str();
        m_modules = m_directory + "modules";
        m_where.kernelModules = m_modules.c_str();
        m_pidFile = m_directory + "agent.pid";
        m_where.adminAgentPidFile = m_pidFile.c_str();
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + m_directory + "'").c_str()), 0); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_directory + name) << text;
    }

    std::string m_directory, m_modules, m_pidFile;
    ProductLocations m_where;
};

using UpgradeInfoTest = ScratchData;

TEST_F(UpgradeInfoTest, TopLevelKeysAndMissingOnes) {
    EXPECT_FALSE(ReadUpgradeInfo(m_where).has_value());
    // RestartCommand stands under [Other] and so does not count. A missing key gives an empty
    // string, not a missing result.
    Write("upgrade.ini", "Version=12.1.0.7\n[Other]\nRestartCommand=elsewhere\n");
    const auto info = ReadUpgradeInfo(m_where);
    ASSERT_TRUE(info.has_value());
    EXPECT_STREQ(info->Version.c_str(), "12.1.0.7");
    EXPECT_STREQ(info->RestartCommand.c_str(), "");
    // A file that does not parse throws, which keeps it apart from an absent file, where the
    // result is empty.
    Write("upgrade.ini", "[broken\n");
    EXPECT_ANY_THROW(ReadUpgradeInfo(m_where));
}

TEST_F(UpgradeInfoTest, ContainerMarkerOfAnyType) {
    EXPECT_FALSE(IsInsideContainer(m_where));
    ASSERT_EQ(::mkdir((m_directory + "private").c_str(), 0700), 0);
    // Made as a directory on purpose: that the name exists is enough.
    ASSERT_EQ(::mkdir((m_directory + "private/.containerenv").c_str(), 0700), 0);
    EXPECT_TRUE(IsInsideContainer(m_where));
}

using KernelModuleTest = ScratchData;

TEST_F(KernelModuleTest, LinesThatBeginWithTheName) {
    EXPECT_EQ(FindKernelModule("redirfs", m_where), ozu::eFileNotFound);
    // The name only has to match the start of a line, so "redirfs" is found through "redirfs_ext".
    // The reverse does not hold: "redirfs_ext2" is longer than the text it would match, and the
    // result is sFalse.
    Write("modules", "ext4 1 0 - Live 0x0\nredirfs_ext 4 0 - Live 0x0\nred\n");
    const std::pair<const char*, result_t> cases[] = {
        {"redirfs", ozu::sOk}, {"ext4", ozu::sOk}, {"redirfs_ext2", ozu::sFalse}, {"xfs", ozu::sFalse}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(FindKernelModule(name, m_where), expected) << name;
}

using AdminAgentTest = ScratchData;

TEST_F(AdminAgentTest, NothingIsSignalledWithoutAnAgentBehindThePid) {
    EXPECT_EQ(ReloadAdminAgent(m_where), ozu::eFileNotFound);
    // This test itself is not the agent, and 0, 1 and negative pids name no single process.
    const std::string cases[] = {
        "not a number", "0", "1", "-1", "-" + std::to_string(::getpgrp()), std::to_string(::getpid()),
        "2147483000"};
    for (const std::string& text : cases) {
        Write("agent.pid", text);
        EXPECT_EQ(ReloadAdminAgent(m_where), ozu::eFail) << text;
    }
}

TEST(ProcessLocaleTest, EmptyMeansCAndAFailureChangesNothing) {
    ASSERT_EQ(SetProcessLocale(""), ozu::sOk);
    // With nullptr setlocale only reports the current locale and changes nothing.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_STREQ(std::getenv("LC_ALL"), "C");
    ASSERT_EQ(SetProcessLocale(nullptr), ozu::sOk);
    ::setenv("LC_ALL", "kept", 1);
    // LC_ALL was set to a value that differs from the active locale, so a failure that rewrote the
    // variable would show.
    EXPECT_EQ(SetProcessLocale("xx_NO.SUCH-LOCALE"), ozu::eFail);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_STREQ(std::getenv("LC_ALL"), "kept");
}

TEST(ProcessLocaleTest, OnlyTheGivenCategoriesChangeAndAFailureRestoresThem) {
    ASSERT_EQ(SetProcessLocale("C"), ozu::sOk);
    ASSERT_EQ(SetProcessLocale("C.UTF-8", {LC_CTYPE, LC_MESSAGES}), ozu::sOk);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
    // LC_NUMERIC is not in the list and stays at "C", although the LC_ALL variable takes the new
    // name.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
    // A locale that cannot be set leaves every category and the environment as they were.
    ASSERT_EQ(SetProcessLocale("C"), ozu::sOk);
    EXPECT_EQ(SetProcessLocale("xx_NO.SUCH-LOCALE", {LC_CTYPE, LC_MESSAGES}), ozu::eFail);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
    EXPECT_STREQ(std::getenv("LC_ALL"), "C");
}

TEST(SameFileTest, DeviceAndInodeDecide) {
    char directory[] = "/tmp/same_file.XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string base(directory);
    std::ofstream(base + "/a") << "a";
    // Has the same contents as a, so a comparison by contents would wrongly match the two.
    std::ofstream(base + "/b") << "a";
    ASSERT_EQ(::link((base + "/a").c_str(), (base + "/hard").c_str()), 0);
    ASSERT_EQ(::symlink((base + "/a").c_str(), (base + "/soft").c_str()), 0);
    const auto path = [&](const char* name) { return ozu::types::string8_t((base + name).c_str()); };
    EXPECT_TRUE(IsSameFile(path("/a"), path("/hard")));
    EXPECT_TRUE(IsSameFile(path("/a"), path("/soft")));
    EXPECT_FALSE(IsSameFile(path("/a"), path("/b")));
    EXPECT_FALSE(IsSameFile(path("/a"), path("/missing")));
    // Two missing files are not the same file, even under one name, as there is no device and
    // inode to compare.
    EXPECT_FALSE(IsSameFile(path("/missing"), path("/missing")));
    std::system(("rm -rf '" + base + "'").c_str());
}

TEST(ExecutablePathTest, IsTheRunningProgram) {
    const ozu::types::string8_t path = GetExecutablePath();
    // The link in /proc leads to the running program, so equality here needs links to be followed.
    EXPECT_TRUE(IsSameFile(path, ozu::types::string8_t("/proc/self/exe")));
    EXPECT_FALSE(IsProductClientExecutable(path));
}

}  // namespace
}  // namespace qel::tools
