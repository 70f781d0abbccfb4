// The launcher program as installed in the sandbox: its command line, its log, and the status and
// stop commands against the watchdog server of a version tree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "supervisor/paths/paths.h"
#include "tests/supervisor/harness/launcher_run.h"
#include "tests/supervisor/harness/product_tree.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;
using testing::Banner;
using testing::Outcome;
using testing::RunLauncher;

// Carries its quotes, as the launcher's messages print the path between them.
const std::string kPidFile = "\"/var/run/wdserver.pid\"";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The launcher runs as a separate process and finds the pid file at its fixed path, so the file is
// shared by all tests here. It is removed before and after each one, so that no test sees the pid
// of an earlier server.
class LauncherProgramTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(m_pidFile); }
    void TearDown() override { std::filesystem::remove(m_pidFile); }
    void WritePidFile(const std::string& content) const { std::ofstream(m_pidFile) << content; }

    const std::string m_pidFile = ProductPaths().WdserverPidFile().string();
};

TEST_F(LauncherProgramTest, HelpListsTheOptionsOnTheConsoleAndInTheLogAndStopsNothing) {
    testing::ProductTree product;
    product.StartWdserver();
    // In the second command line --help wins over --stop: the exit code is 0 and the server
    // started above is still alive after the loop.
    for (const Strings& arguments : {Strings{"--help"}, Strings{"-h", "--stop"}}) {
        const Outcome outcome = RunLauncher(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(outcome.console.starts_with("Options:\n")) << outcome.console;
        for (const char* option : {"--help", "--start", "--stop", "--status", "--install arg", "--uninstall",
                                   "--package-type arg", "--ixa-on", "--ixa-off"}) {
            EXPECT_TRUE(Contains(outcome.console, option)) << option;
        }
        // The log must hold the console text as one piece, so the help is logged unchanged and as
        // a single text of several lines.
        EXPECT_TRUE(Contains(outcome.log, outcome.console)) << outcome.log;
        EXPECT_EQ(outcome.Texts().back(), Banner("exit(0)", '<'));
    }
    EXPECT_TRUE(product.WdserverAlive());
}

// Parsing fails before the launcher logs its arguments, so there is no opening banner: the log
// gets the error and the exit banner, and the console stays empty. Unique prefixes aside, "--st"
// fits three options and is refused as ambiguous.
TEST_F(LauncherProgramTest, AMalformedCommandLineIsLoggedAndExitsWithOne) {
    const struct {
        Strings arguments;
        std::string error;
    } cases[] = {
        {{"--st"}, "option '--st' is ambiguous and matches '--start', '--status', and '--stop'"},
        {{"--install"}, "the required argument for option '--install' is missing"},
        {{"--bogus"}, "unrecognised option '--bogus'"},
    };
    for (const auto& item : cases) {
        const Outcome outcome = RunLauncher(item.arguments);
        EXPECT_EQ(outcome.exitCode, 1) << item.error;
        // ASSERT, as the checks below index both texts.
        ASSERT_EQ(outcome.Texts().size(), 2u) << outcome.log;
        EXPECT_TRUE(Contains(outcome.Texts()[0], item.error)) << outcome.Texts()[0];
        EXPECT_EQ(outcome.Texts()[1], Banner("exit(1)", '<'));
        EXPECT_EQ(outcome.console, "");
    }
}

TEST_F(LauncherProgramTest, TheLogIsPrivateAndEveryLineCarriesTheTimeAndTheProcess) {
    // The file has to be created by this run, because opening an existing log would leave its old
    // mode in place.
    std::filesystem::remove(ProductPaths().LauncherLog().string());
    const Outcome outcome = RunLauncher({"--stop"});
    struct stat status = {};
    ASSERT_EQ(::stat(ProductPaths().LauncherLog().c_str(), &status), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the comparison
    // covers those as well as the permissions.
    EXPECT_EQ(status.st_mode & 07777, 0600);
    // Written out in full and not through Banner, which pins the layout: 36 signs, the 8
    // characters of " --stop " and 36 signs again make a line of 80.
    EXPECT_EQ(outcome.Texts().front(), std::string(36, '=') + " --stop " + std::string(36, '='));
    std::set<std::string> pids;
    for (const testing::LogLine& line : outcome.lines)
        pids.insert(line.pid);
    // The set folds equal pids together, so a size of one means that the same process wrote all
    // the lines.
    EXPECT_EQ(pids.size(), 1u);
    // Only texts of several lines continue a line; these have none.
    EXPECT_EQ(std::count(outcome.log.begin(), outcome.log.end(), '\n'), outcome.Texts().size());
}

// With no log to write to, the reason for the failure can only go to the console, which other
// failures leave empty.
TEST_F(LauncherProgramTest, WithoutTheLogFolderTheLauncherCannotStart) {
    const std::filesystem::path folder = ProductPaths().LogDir().string();
    const std::filesystem::path aside = folder.parent_path().string() + "-aside";
    std::filesystem::rename(folder, aside);
    const Outcome outcome = RunLauncher({"--status"});
    // The folder is put back before the first check, so a failed expectation cannot leave later
    // tests without it.
    std::filesystem::rename(aside, folder);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(Contains(outcome.console, "Can not open \"/var/log/orvanel/vorn/vorn_launcher.log\""))
        << outcome.console;
}

// Exit code 3 means that the product is not running, whatever the reason; 1 means that the
// question could not be answered, as with a pid file of ten bytes. The second case uses this
// test's own pid: the process lives, but its executable is not the wdserver of the current
// installation.
TEST_F(LauncherProgramTest, TheStatusSaysWhyTheProductIsNotRunning) {
    // The launcher names the executable behind the pid by its real path, which for the test's own
    // pid is this link's target.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string current = ProductPaths().InstallCurrent().Wdserver().string();
    const struct {
        std::optional<std::string> pidFile;
        int exitCode;
        std::string line;
    } cases[] = {
        {std::nullopt, 3,
         "Product not running (Can't open " + kPidFile + " file. Reason: No such file or directory)"},
        {std::to_string(::getpid()), 3,
         "Product not running (\"" + current + "\" != \"" + self + "\", PID: " + std::to_string(::getpid()) +
             ")"},
        {"abc", 3, "Product not running (Pid-file " + kPidFile + " has wrong content '616263')"},
        {"0123456789", 1, "Pid-file " + kPidFile + " has unexpected size 10"},
    };
    for (const auto& item : cases) {
        // Needed for the case without a pid file, which expects the message about a file that does
        // not exist.
        std::filesystem::remove(m_pidFile);
        if (item.pidFile)
            WritePidFile(*item.pidFile);
        const Outcome outcome = RunLauncher({"--status"});
        EXPECT_EQ(outcome.exitCode, item.exitCode) << item.line;
        ASSERT_EQ(outcome.Texts().size(), 3u) << outcome.log;
        EXPECT_EQ(outcome.Texts()[0], Banner("--status", '='));
        EXPECT_TRUE(Contains(outcome.Texts()[1], item.line)) << outcome.Texts()[1];
        EXPECT_EQ(outcome.Texts()[2], Banner(Format("exit(%1%)", item.exitCode), '<'));
    }
}

TEST_F(LauncherProgramTest, TheStatusOfTheRunningProduct) {
    testing::ProductTree product;
    const pid_t server = product.StartWdserver();
    const Outcome outcome = RunLauncher({"--status"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.Texts(),
              (Strings{Banner("--status", '='), "Product running (PID:" + std::to_string(server) + ")",
                       Banner("exit(0)", '<')}));
}

TEST_F(LauncherProgramTest, ALockHeldByAnotherProcessDoesNotHangTheStatus) {
    // If the launcher got to read this content, the exit code would be 3. The expected 1 shows
    // that it gave up at the lock.
    WritePidFile("abc");
    const int holder = ::open(m_pidFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // The lock is released only after the launcher has ended, so the launcher must stop waiting by
    // itself; otherwise this call would not return.
    const Outcome outcome = RunLauncher({"--status"});
    ::close(holder);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(Contains(outcome.log, "Lock of pid-file " + kPidFile + " failed")) << outcome.log;
}

TEST_F(LauncherProgramTest, StopEndsTheRunningProductAndWaitsForIt) {
    {
        // With nothing running, stop exits with 2 and logs four texts: its banner, why the product
        // is not running, "Product already stopped" and the exit banner. The block comes before
        // the tree is created, so no server can be found.
        const Outcome outcome = RunLauncher({"--stop"});
        EXPECT_EQ(outcome.exitCode, 2);
        ASSERT_EQ(outcome.Texts().size(), 4u) << outcome.log;
        EXPECT_EQ(outcome.Texts()[2], "Product already stopped");
    }
    testing::ProductTree product;
    // The server takes a while to end after the signal; the command waits for it.
    const pid_t server = product.StartWdserver(std::chrono::milliseconds(300));
    const Outcome outcome = RunLauncher({"--stop"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.Texts(),
              (Strings{Banner("--stop", '='), "Product running (PID:" + std::to_string(server) + ")",
                       "Stopping product...", "Product stopped", Banner("exit(0)", '<')}));
    // Checked right after the command returns: a launcher that only sent the signal would leave
    // the server alive for its 300 ms delay.
    EXPECT_FALSE(product.WdserverAlive());
}

}  // namespace
}  // namespace qel::supervisor
