/*
 * Tests System against the running operating system itself: its clock, child processes, files and
 * descriptors. The calls return an error code that is false on success and hand results back
 * through reference arguments, so the tests look at both, including what a failed call leaves in
 * those arguments. Each test makes its own System.
 */
#include "component/watchdog/source/common/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/component/watchdog/source/common/test_rig.h"

namespace watchdog {
namespace {

using namespace std::chrono_literals;

TEST(SystemTest, SleepReturnsAtOnceForNothingToWait) {
    System system;
    const SteadyTime start = system.Now();
    system.Sleep(0ms);
    system.Sleep(-5ms);
    // One limit covers both calls, so neither may wait, not even for the 5 ms that -5 would give
    // without its sign.
    EXPECT_LT(system.Now() - start, 5ms);
    system.Sleep(20ms);
    EXPECT_GE(system.Now() - start, 20ms);
}

// Just one of the two optionals is set in each row: a program either exits with a code or is ended
// by a signal.
struct CommandCase {
    std::vector<std::string> arguments;
    std::optional<int> exitCode;
    std::optional<int> signal;
};

TEST(SystemTest, RunCommandDecodesHowTheProgramEnded) {
    const CommandCase cases[] = {
        {{"sh", "-c", "exit 3"}, 3, std::nullopt},
        {{"/bin/sh", "-c", "exit 0"}, 0, std::nullopt},
        {{"sh", "-c", "kill -9 $$"}, std::nullopt, SIGKILL},
    };
    System system;
    for (const CommandCase& c : cases) {
        CommandStatus status;
        // A bad end of the program is no error of the call: exit code 3 and death by SIGKILL both
        // come back as success, with the details in status.
        EXPECT_FALSE(system.RunCommand(c.arguments, status)) << c.arguments.back();
        EXPECT_EQ(status.exitCode, c.exitCode) << c.arguments.back();
        EXPECT_EQ(status.signal, c.signal) << c.arguments.back();
    }
}

TEST(SystemTest, RunCommandCopiesTheWholeOutputInOrder) {
    // 3000 numbered lines, well beyond one 1024-byte read.
    System system;
    std::ostringstream output;
    CommandStatus status;
    status.output = &output;
    ASSERT_FALSE(system.RunCommand(
        {"sh", "-c", "i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done"}, status));
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        expected += "line" + std::to_string(i) + "\n";
    }
    // The text is 25890 bytes, at least 26 reads of 1024, so a lost, repeated or swapped piece
    // shows up here.
    EXPECT_EQ(output.str(), expected);
    EXPECT_EQ(status.exitCode, 0);
}

TEST(SystemTest, RunCommandReportsAProgramThatCannotStart) {
    System system;
    CommandStatus status;
    // Only the fixed system directories are searched, never the current one or PATH.
    EXPECT_EQ(system.RunCommand({"no-such-program-anywhere"}, status), std::errc::no_such_file_or_directory);
    EXPECT_EQ(system.RunCommand({"/no/such/program"}, status), std::errc::no_such_file_or_directory);
    // This file exists but has no execute permission, which sets it apart from the two missing
    // programs above.
    EXPECT_EQ(system.RunCommand({"/etc/passwd"}, status), std::errc::permission_denied);
    EXPECT_EQ(system.RunCommand({}, status), std::errc::invalid_argument);
    // The same status went through all four failed calls, and none of them may claim an end for a
    // program that never ran.
    EXPECT_FALSE(status.exitCode);
    EXPECT_FALSE(status.signal);
}

TEST(SystemTest, ReadFileReplacesTheContentOrLeavesIt) {
    const testing::ScratchFolder scratch;
    const std::string& folder = scratch.Path();
    std::ofstream(folder + "/empty").close();
    // The length is given because a string made from the bare literal would stop at the null byte
    // and hold only "a".
    std::ofstream(folder + "/data", std::ios::binary) << std::string("a\0b", 3);

    System system;
    std::string content = "before";
    EXPECT_EQ(system.ReadFile(folder + "/missing", content), std::errc::no_such_file_or_directory);
    EXPECT_EQ(content, "before");
    EXPECT_FALSE(system.ReadFile(folder + "/data", content));
    EXPECT_EQ(content, std::string("a\0b", 3));
    EXPECT_FALSE(system.ReadFile(folder + "/empty", content));
    EXPECT_EQ(content, "");
}

TEST(SystemTest, ErrorsAreTheErrnoOfTheFailedCall) {
    System system;
    int fd = 7;
    EXPECT_EQ(system.Socket(AF_UNIX, SOCK_STREAM, 12345, fd).value(), EPROTONOSUPPORT);
    // A failed Socket leaves the caller's descriptor alone, while the failed WaitPid below does
    // overwrite its result, with -1.
    EXPECT_EQ(fd, 7);
    EXPECT_EQ(system.AddStatusFlags(-1, O_NONBLOCK), std::errc::bad_file_descriptor);
    pid_t result = 0;
    // This needs a process without children, so a child that an earlier RunCommand in the same
    // process had not reaped would break it.
    EXPECT_EQ(system.WaitPid(-1, result, nullptr, WNOHANG), std::errc::no_child_process);
    EXPECT_EQ(result, -1);
    // Signal 0 sends nothing and only asks whether the process exists; the number is above the
    // highest process id Linux gives out.
    EXPECT_EQ(system.Kill(0x3FFFFFFF, 0), std::errc::no_such_process);
}

}  // namespace
}  // namespace watchdog
