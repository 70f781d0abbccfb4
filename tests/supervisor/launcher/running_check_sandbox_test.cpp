// What the launcher reads and writes at the product's fixed paths: the watchdog server's pid file
// with the watchdog server of a version tree running, and the PCID file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "supervisor/launcher/launcher.h"
#include "tests/supervisor/harness/product_tree.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;

// Each case needs the watchdog server of m_product alive, since the launcher looks up the process
// that the pid file names. Tests that compare log lines open a LogCapture of their own, so they
// see the lines of one call and not those of the start-up.
class RunningCheckTest : public ::testing::Test {
protected:
    // The temporary stream truncates the file and closes at the end of the statement, so the
    // launcher reads the whole new content and nothing of the previous case.
    void WritePidFile(const std::string& content) const { std::ofstream(m_pidFile.string()) << content; }

    const Launcher m_launcher{Launcher::Output::Inherited};
    const ProductPaths m_paths;
    // Initialised from m_paths, so it has to stay declared after it: members are initialised in
    // the order of declaration.
    const Path m_pidFile = m_paths.WdserverPidFile();
    LogCapture m_log;
    testing::ProductTree m_product;
};

TEST_F(RunningCheckTest, ThePidFileNamesTheRunningServerOrSaysWhyNot) {
    const pid_t server = m_product.StartWdserver();
    const std::string pid = std::to_string(server);
    const std::string file = "\"/var/run/wdserver.pid\"";
    // The content is read as a decimal number: a plus sign, leading zeros and a line end are
    // accepted, a leading space is not. Wrong content is logged as the hex of its bytes, so "abc"
    // gives 616263 and " 12" gives 203132.
    const struct {
        std::string content;
        bool running;
        std::optional<int> pid;  // what the caller receives
        std::string line;
    } cases[] = {
        {pid, true, server, "Product running (PID:" + pid + ")"},
        {pid + "\n", true, server, "Product running (PID:" + pid + ")"},
        {"+" + pid, true, server, "Product running (PID:" + pid + ")"},
        {"00" + pid, true, server, "Product running (PID:" + pid + ")"},
        {"-5", false, -5,
         "Product not running (Access to process with pid -5 failed. Reason: No such file or directory)"},
        {"", false, std::nullopt, "Product not running (Pid-file " + file + " is empty)"},
        {"abc", false, std::nullopt,
         "Product not running (Pid-file " + file + " has wrong content '616263')"},
        {" 12", false, std::nullopt,
         "Product not running (Pid-file " + file + " has wrong content '203132')"},
    };
    for (const auto& item : cases) {
        WritePidFile(item.content);
        LogCapture log;
        int received = 0;
        EXPECT_EQ(m_launcher.IsPatchRunning(m_paths, m_product.Current(), &received), item.running)
            << item.content;
        EXPECT_EQ(log.Lines(), Strings{item.line}) << item.content;
        // The pid is handed out whenever the content parses, even if no such process exists: for
        // "-5" the result is false and received is -5. Where nothing parses, received is left
        // unchecked.
        if (item.pid) {
            EXPECT_EQ(received, *item.pid) << item.content;
        }
    }
}

// A live pid is not enough: the executable of the process must be the wdserver of the tree asked
// about. The null pointer shows that the caller may decline the pid.
TEST_F(RunningCheckTest, AServerOfAnotherTreeIsNotTheProduct) {
    const pid_t server = m_product.StartWdserver();
    const PatchPaths other("vorn", m_paths.DataDir() / "other");
    LogCapture log;
    EXPECT_FALSE(m_launcher.IsPatchRunning(m_paths, other, nullptr));
    EXPECT_EQ(log.Lines(), Strings{Format("Product not running (%1% != %2%, PID: %3%)", other.Wdserver(),
                                          m_product.Tree().Wdserver(), server)});
}

TEST_F(RunningCheckTest, APidFileAboveNineBytesIsAnError) {
    // Ten digits, so the size alone is at fault. Unlike wrong content, which yields false and a
    // log line, this throws.
    WritePidFile("0123456789");
    try {
        m_launcher.IsPatchRunning(m_paths, m_product.Current(), nullptr);
        ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Pid-file \"/var/run/wdserver.pid\" has unexpected size 10");
    }
}

TEST_F(RunningCheckTest, ALockHeldWhileTheServerWritesIsWaitedFor) {
    const pid_t server = m_product.StartWdserver();
    // The lock is on a description of its own, as another process's would be.
    const int writer = ::open(m_pidFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // The lock belongs to the open file description, so closing its only descriptor releases it.
    // That happens after 300 ms, while IsPatchRunning is expected to be waiting for it.
    std::thread release([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(writer);
    });
    // EXPECT and not ASSERT, as an early return would skip the join, and destroying a joinable
    // thread terminates the program.
    EXPECT_TRUE(m_launcher.IsPatchRunning(m_paths, m_product.Current(), nullptr)) << server;
    release.join();
}

TEST(PcidFileTest, ThePcidIsWrittenInUpperCaseWithoutALineEnd) {
    const Launcher launcher(Launcher::Output::Inherited);
    const ProductPaths paths;
    std::filesystem::create_directories(paths.CommonDir().string());
    LogCapture log;
    // The GUID goes in with braces and in lower case; the file gets it without braces, in upper
    // case.
    launcher.WritePcid(paths, ozu::GuidFromString("{bc076d03-f209-c1db-2e89-8d42707a8461}"));
    EXPECT_EQ(Content(paths.PcidFile()), "BC076D03-F209-C1DB-2E89-8D42707A8461");
    EXPECT_EQ(log.Lines(),
              Strings{"\"/var/opt/orvanel/vorn/common/pcid\" = BC076D03-F209-C1DB-2E89-8D42707A8461"});
    std::filesystem::remove(paths.PcidFile().string());
}

}  // namespace
}  // namespace qel::supervisor
