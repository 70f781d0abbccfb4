// The files the watchdog server keeps: its pid file, its rotating trace, and the /proc texts it reads.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/wdserver/memory.h"
#include "platform/wdserver/pid_file.h"
#include "platform/wdserver/trace_file.h"

namespace wdserver {
namespace {

namespace fs = std::filesystem;

// Gives each test its own new folder and deletes it with its contents afterwards, so no pid file
// or trace carries over from one test to the next.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it chose.
        char pattern[] = "/tmp/wdserver_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison.
    std::string Read(const fs::path& path) const {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller goes on.
    void Write(const fs::path& path, const std::string& text) const { std::ofstream(path) << text; }

    fs::path m_folder;
};

using PidFileTest = ScratchFolder;

TEST_F(PidFileTest, IsClaimedUnlessItNamesARunningServer) {
    const std::string path = m_folder / "wdserver.pid";
    const std::string self = std::to_string(::getpid()) + "\n";
    // No file, an empty one, garbage, a process that has ended, a process that is no server.
    pid_t ended = ::fork();
    // The child leaves through _Exit so that it runs none of the test program's exit handlers; the
    // wait then reaps it, so its pid names no process, not even a zombie.
    if (ended == 0) {
        std::_Exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    // The empty string means that no file is written at all, while "\n" stands for a file without
    // a pid. The eleven digits exceed what a 32-bit pid can hold.
    for (const std::string& before :
         {std::string(), std::string("\n"), std::string("12345678901"), std::string("x1"),
          std::to_string(ended), std::to_string(::getppid())}) {
        SCOPED_TRACE(before);
        if (!before.empty()) {
            Write(path, before);
        }
        pid_t owner = -1;
        EXPECT_EQ(ClaimPidFile(path, nullptr, owner), PidFileClaim::Claimed);
        EXPECT_EQ(Read(path), self);
        fs::remove(path);
    }

    // A process of this very program stands for a running server.
    const pid_t server = ::fork();
    // The child only waits for a signal, so it stays alive under this program's image until the
    // test kills it.
    if (server == 0) {
        ::pause();
        std::_Exit(0);
    }
    Write(path, std::to_string(server) + "\n");
    pid_t owner = -1;
    EXPECT_EQ(ClaimPidFile(path, nullptr, owner), PidFileClaim::Taken);
    EXPECT_EQ(owner, server);
    // A refused claim leaves the running server's file as it was.
    EXPECT_EQ(Read(path), std::to_string(server) + "\n");
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
}

TEST_F(PidFileTest, IsRemovedOnlyWhileItNamesThisProcess) {
    const std::string path = m_folder / "wdserver.pid";
    Write(path, "1\n");
    ReleasePidFile(path, nullptr);
    EXPECT_TRUE(fs::exists(path)) << "another server's file was removed";
    pid_t owner = -1;
    // The file still holds "1" here, and the claim replaces it because process 1 does not run this
    // program.
    ASSERT_EQ(ClaimPidFile(path, nullptr, owner), PidFileClaim::Claimed);
    ReleasePidFile(path, nullptr);
    EXPECT_FALSE(fs::exists(path));
    ReleasePidFile(path, nullptr);  // nothing left to remove
}

using TraceFileTest = ScratchFolder;

TEST_F(TraceFileTest, AFullFileMovesUpAndOnlyTheNewestCountAreKept) {
    const std::string path = m_folder / "wdserver.log";
    // With a size limit of 1, one entry is enough to fill a file; the count of 3 includes the file
    // being written.
    ozu::objptr_t<RotatingFileChannel> channel(
        new ozu::Object<RotatingFileChannel, ozu::SimpleObjectFactory>(path, 1, 3), false);
    for (const std::string text : {"one", "two", "three", "four"}) {
        ozu::tracer::TraceEntry entry;
        // The entry only points into the string, which therefore has to live until Write returns.
        entry.messageBegin = text.data();
        entry.messageEnd = text.data() + text.size();
        entry.level = 700;
        ASSERT_EQ(channel->Write(entry), ozu::sOk);
    }
    // Each line filled a file: the newest three lines are left, the newest in the file itself.
    EXPECT_NE(Read(path).find("\tfour\n"), std::string::npos);
    // The fourth write moved "three" to .1 and "two" to .2, and "one" fell off the end.
    EXPECT_NE(Read(path + ".1").find("\tthree\n"), std::string::npos);
    EXPECT_NE(Read(path + ".2").find("\ttwo\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(path + ".3"));
}

TEST(MemoryTest, KilobyteFieldsOfAProcText) {
    const std::string status = "Name:\tvorn\nVmSize:\t  123456 kB\nVmRSS:\t   2048 kB\nVmRSSX:\t1 kB\n";
    // The figure is given in kB and returned in bytes: 2048 becomes 2,097,152.
    EXPECT_EQ(ReadKilobyteField(status, "VmRSS"), 2048u * 1024);
    EXPECT_EQ(ReadKilobyteField(status, "VmSize"), 123456u * 1024);
    // A field that is absent and a field whose value is no kB figure both give no value, not zero.
    EXPECT_EQ(ReadKilobyteField(status, "VmSwap"), std::nullopt);
    EXPECT_EQ(ReadKilobyteField(status, "Name"), std::nullopt);
}

}  // namespace
}  // namespace wdserver
