// The utilities that look at process 1, at system folders and at other processes, in the sandbox's
// pid namespace (process 1 is the sandbox's shell) and in a nested one whose process 1 is an init
// at a path with "systemd" in it.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qel_common/tools/product_paths/product_paths.h"
#include "supervisor/utils/utils.h"
#include "tests/supervisor/utils/log_capture.h"

extern char** environ;

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;

// The probe's output lines for the given steps, run as `prefix`... probe steps...
std::string Probe(std::vector<std::string> words) {
    words.insert(words.begin(), SUPERVISOR_UTILS_PROBE);
    std::ostringstream output;
    const CmdResult result = RunCmd(words, &output);
    EXPECT_EQ(result.exitCode, 0) << result.command;
    return output.str();
}

std::string ProbeUnderSystemdInit(std::vector<std::string> words) {
    words.insert(words.begin(), SUPERVISOR_UTILS_PROBE);
    words.insert(words.begin(),
                 {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", SUPERVISOR_SYSTEMD_INIT});
    std::ostringstream output;
    const CmdResult result = RunCmd(words, &output);
    EXPECT_EQ(result.exitCode, 0) << result.command;
    return output.str();
}

TEST(IsSystemdTest, TheSandboxShellIsNoSystemd) {
    LogCapture log;
    EXPECT_EQ(Probe({"is-systemd"}), "false\n");
}

TEST(IsSystemdTest, AnInitNamedLikeSystemdIsSystemd) {
    ASSERT_NE(std::string(SUPERVISOR_SYSTEMD_INIT).find("systemd"), std::string::npos);
    LogCapture log;
    EXPECT_EQ(ProbeUnderSystemdInit({"is-systemd"}), "true\n");
}

TEST(IsSystemdTest, TheAnswerIsKeptButAFailureIsNot) {
    LogCapture log;
    // With /proc hidden after the first answer, the second comes from what was kept.
    EXPECT_EQ(Probe({"is-systemd", "hide:/proc", "is-systemd"}), "false\nfalse\n");
    EXPECT_EQ(ProbeUnderSystemdInit({"is-systemd", "hide:/proc", "is-systemd"}), "true\ntrue\n");
    // An unreadable /proc/1/exe fails, and the next call reads it again.
    EXPECT_EQ(ProbeUnderSystemdInit({"hide:/proc", "is-systemd", "show:/proc", "is-systemd"}),
              "error\ntrue\n");
}

TEST(ResolvePathTest, AProgramMissingFromTheSystemFoldersIsNotFound) {
    LogCapture log;
    EXPECT_EQ(Probe({"resolve:groupadd"}), "/usr/sbin/groupadd\n");
    // /sbin is a link to /usr/sbin here; an empty /usr/sbin leaves no groupadd anywhere.
    EXPECT_EQ(Probe({"hide:/usr/sbin", "resolve:groupadd"}), "groupadd not found\n");
}

// A stand-in of the administration agent: a copy of sleep at the agent's installed path, running.
class AdminAgent {
public:
    // Where the agent is installed; the sandbox holds it in its own /opt.
    static constexpr char kExecutable[] = "/opt/orvanel/uxtelvo64/sbin/uxtelvo";

    AdminAgent() {
        std::filesystem::create_directories(std::filesystem::path(kExecutable).parent_path());
        std::filesystem::copy_file("/usr/bin/sleep", kExecutable,
                                   std::filesystem::copy_options::overwrite_existing);
        char* const argv[] = {const_cast<char*>(kExecutable), const_cast<char*>("600"), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, kExecutable, nullptr, nullptr, argv, environ), 0);
    }
    ~AdminAgent() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove(kExecutable);
    }

    pid_t Pid() const { return m_pid; }
    // The signal that ended the agent, waiting for it.
    int EndingSignal() {
        int status = 0;
        waitpid(std::exchange(m_pid, 0), &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    pid_t m_pid = 0;
};

TEST(ReloadConnectorTest, LogsTheOutcomeOfTheReloadRequest) {
    const std::string pidFile = tools::ProductLocations{}.adminAgentPidFile;
    const auto writePidFile = [&pidFile](const std::string& text) { std::ofstream(pidFile) << text; };
    std::filesystem::remove(pidFile);
    {
        LogCapture log;
        ReloadConnector();
        EXPECT_EQ(log.Lines(), Strings{"Uxtelvo is not running"});
    }
    for (const std::string& content : {std::string("abc"), std::to_string(::getpid())}) {
        writePidFile(content);
        LogCapture log;
        ReloadConnector();
        EXPECT_EQ(log.Lines(), Strings{"Reload connector failed"}) << content;
    }
    AdminAgent agent;
    writePidFile(std::to_string(agent.Pid()) + "\n");
    {
        LogCapture log;
        ReloadConnector();
        EXPECT_EQ(log.Lines(), Strings{"Reload connector triggered"});
    }
    EXPECT_EQ(agent.EndingSignal(), SIGHUP);
    std::filesystem::remove(pidFile);
}

}  // namespace
}  // namespace qel::supervisor
