/*
 * Checks install states, program recognition and the admin agent's reload against real links,
 * files and processes at the fixed system paths. The state test rebuilds the data directory for
 * each table row with LayOut and then asks GetInstallState, so no row depends on the one before.
 * The program tests ask about files at fixed paths, about links to them and about a running
 * process through /proc. The reload test writes the pid of a Child into the pid file and watches
 * what happens to that process. Since these steps delete and replace real files, each test begins
 * with VORN_REQUIRE_SANDBOX.
 */
#include "qel_common/tools/product_paths/install_state.h"
#include "qel_common/tools/product_paths/known_executables.h"
#include "tests/process_manager/interfaces/sandbox_only.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <string>

namespace qel::tools {
namespace {

using qel::types::InstallState;
using vorn_test::RunCommand;

// Ends in a slash, since file names are appended to it directly.
constexpr const char* kData = "/var/opt/orvanel/vorn/";

struct InstallCase {
    const char* links;  // of current, upgrade, previous, failed: the letters present
    bool upgradeIni;
    // True makes install-previous point to v2, the target of install-current; false makes it point
    // to v1. With the links "cpf" this alone decides between UpgradeFailed and StartFailed.
    bool previousNamesCurrent;
    InstallState::Type expected;
};

// Lays out the install links of one case in the real data directory.
void LayOut(const InstallCase& item) {
    // The leftovers of the row before must go first, because symlink fails on an existing name.
    // With -f, names that do not exist are no error, so the first row passes too.
    ASSERT_EQ(RunCommand(std::string("rm -rf ") + kData + "install-* " + kData + "upgrade.ini " + kData +
                         "v1 " + kData + "v2"),
              0);
    // Both version directories exist in each case, so no link dangles.
    ASSERT_EQ(RunCommand(std::string("mkdir -p ") + kData + "v1 " + kData + "v2"), 0);
    const std::string links = item.links;
    const auto link = [&](char letter, const char* name, const char* target) {
        if (links.find(letter) != std::string::npos) {
            ASSERT_EQ(::symlink(target, (std::string(kData) + name).c_str()), 0) << name;
        }
    };
    // Current and upgrade share the target v2, while failed points to v1. Only the target of
    // previous varies between cases.
    link('c', "install-current", "v2");
    link('u', "install-upgrade", "v2");
    link('p', "install-previous", item.previousNamesCurrent ? "v2" : "v1");
    link('f', "install-failed", "v1");
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the state is read.
    if (item.upgradeIni)
        std::ofstream(std::string(kData) + "upgrade.ini")
            << "Version=2.0\nRestartCommand=/bin/true --again\n";
}

TEST(InstallStateTest, StateTableFromRealLinks) {
    VORN_REQUIRE_SANDBOX();
    ASSERT_EQ(RunCommand(std::string("mkdir -p ") + kData), 0);
    // Without install-current the result is NotInstalled, even when the other links and
    // upgrade.ini are there. With it, upgrade.ini outranks the links: "cupf" with previous on v2
    // gives UpgradeFailed, and the same links plus the file give UpgradeWithRenaming.
    const InstallCase cases[] = {
        {"", false, false, InstallState::NotInstalled},
        {"upf", true, false, InstallState::NotInstalled},
        {"c", false, false, InstallState::Installed},
        {"cp", false, false, InstallState::Start},
        {"cu", false, false, InstallState::PackageReconfigured},
        {"cup", false, false, InstallState::Upgrade},
        {"cf", false, false, InstallState::RollingBack},
        {"cuf", false, false, InstallState::RolledBack},
        {"cpf", false, true, InstallState::UpgradeFailed},
        {"cupf", false, true, InstallState::UpgradeFailed},
        {"cpf", false, false, InstallState::StartFailed},
        {"cupf", false, false, InstallState::StartFailed},
        {"c", true, false, InstallState::UpgradeWithRenaming},
        {"cupf", true, true, InstallState::UpgradeWithRenaming},
    };
    for (const InstallCase& item : cases) {
        LayOut(item);
        EXPECT_EQ(GetInstallState(), item.expected)
            << "links " << item.links << (item.upgradeIni ? " with upgrade.ini" : "");
    }

    // A directory of that name is no link.
    LayOut({"", false, false, InstallState::NotInstalled});
    // Works only because the layout above made no links; otherwise the name would be taken and
    // mkdir would fail.
    ASSERT_EQ(::mkdir((std::string(kData) + "install-current").c_str(), 0755), 0);
    EXPECT_EQ(GetInstallState(), InstallState::NotInstalled);

    LayOut({"c", true, false, InstallState::UpgradeWithRenaming});
    // Called without locations, it reads the file LayOut has just written. The command has to come
    // back whole, with the argument after the blank.
    const auto info = ReadUpgradeInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_STREQ(info->Version.c_str(), "2.0");
    EXPECT_STREQ(info->RestartCommand.c_str(), "/bin/true --again");
}

// Puts a copy of a program at a fixed path and returns that path.
std::string Install(const std::string& path, const char* program = "/bin/sleep") {
    // An EXPECT, because the ASSERT macros return without a value and cannot stand in a function
    // that returns one. The path reaches the shell unquoted, so it must hold no blanks or shell
    // characters.
    EXPECT_EQ(RunCommand("mkdir -p \"$(dirname " + path + ")\" && cp " + program + " " + path), 0);
    return path;
}

TEST(ExecutableChecksTest, EachFixedPathUnderBothNames) {
    VORN_REQUIRE_SANDBOX();
    using Check = bool (*)(const ozu::types::string8_t&);
    // The check is asked about a link to the program, the second function about the plain path.
    // For the service both are the same function.
    struct Case {
        const char* path;
        Check check;
        Check otherName;
    };
    const Case cases[] = {
        {"/opt/orvanel/vorn/libexec/vorn", IsServiceExecutable, IsServiceExecutable},
        {"/opt/orvanel/vorn/bin/vorn-control", IsControlToolExecutable, IsControlToolPath},
        {"/opt/orvanel/vorn/libexec/vorn-gui", IsGuiExecutable, IsGuiPath},
        {"/opt/orvanel/Carrow/sbin/Pimsa", IsEndpointAgentExecutable, IsEndpointAgentPath},
        {"/opt/orvanel/morlet/bin/morlet", IsShellCompanionExecutable, IsMorletToolPath},
        {"/opt/orvanel/morlet/bin/morlet-category-check", IsShellCompanionExecutable, IsMorletToolPath},
        {"/opt/orvanel/morlet/bin/morlet-interpreter-test", IsShellCompanionExecutable, IsMorletToolPath},
        {"/opt/orvanel/uxtelvo64/sbin/uxtelvo", IsAdminAgentExecutable, IsTelvoAgentPath},
    };
    for (const Case& item : cases) {
        // A link to the program is the program.
        const std::string link = std::string("/opt/link-to-") + std::to_string(&item - cases);
        ::unlink(link.c_str());
        // A program that is already installed stays as it is; only a missing one is replaced by a
        // copy of /bin/true. The original /bin/true must still be refused below, so equal contents
        // do not make a file the program.
        const bool existedBefore = ::access(item.path, F_OK) == 0;
        if (!existedBefore)
            Install(item.path, "/bin/true");
        ASSERT_EQ(::symlink(item.path, link.c_str()), 0);
        EXPECT_TRUE(item.check(ozu::types::string8_t(link.c_str()))) << item.path;
        EXPECT_TRUE(item.otherName(ozu::types::string8_t(item.path))) << item.path;
        EXPECT_TRUE(IsProductClientExecutable(ozu::types::string8_t(item.path))) << item.path;
        EXPECT_FALSE(item.check(ozu::types::string8_t("/bin/true"))) << item.path;
    }
    EXPECT_FALSE(IsProductClientExecutable(ozu::types::string8_t("/bin/sleep")));
}

// The service as it is installed, started from its fixed path: while it runs, its executable is the
// service executable.
TEST(ExecutableChecksTest, TheRunningServiceIsTheServiceExecutable) {
    VORN_REQUIRE_SANDBOX();
    const char* const service = "/opt/orvanel/vorn/libexec/vorn";
    const char* const marker = "/var/run/vorn.mrk";
    ASSERT_EQ(::access(service, X_OK), 0) << "the service is not installed at " << service;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The service's output goes to /dev/null, to keep it out of the test's own.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execl(service, service, "--disable-watchdog", nullptr);
        ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    // Polls every 50 ms until the marker appears or the service has ended. WNOHANG makes waitpid
    // return 0 while the child runs, and its pid once it has ended, which also reaps it and leaves
    // the status for the message below.
    while (::access(marker, F_OK) != 0 && !ended) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        ::usleep(50000);
    }
    ASSERT_FALSE(ended) << "the service ended before it was ready, status " << status;

    // This link leads to the program file only while the process lives, so the three checks come
    // before SIGTERM.
    const std::string executable = "/proc/" + std::to_string(pid) + "/exe";
    EXPECT_TRUE(IsServiceExecutable(ozu::types::string8_t(executable.c_str())));
    EXPECT_TRUE(IsProductClientExecutable(ozu::types::string8_t(executable.c_str())));
    EXPECT_FALSE(IsControlToolExecutable(ozu::types::string8_t(executable.c_str())));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit code 0 means the service handled SIGTERM and left by itself; death by the signal would
    // make WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A child running `program`, killed and reaped at the end unless it ended before.
class Child {
public:
    // Passes "30" as the only argument, so a copy of /bin/sleep runs for 30 seconds, long enough
    // for the test to look at it.
    explicit Child(const std::string& program) {
        // The write end closes on exec, so the read below returns once the program runs.
        int started[2];
        EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(program.c_str(), program.c_str(), "30", nullptr);
            ::_exit(127);
        }
        ::close(started[1]);
        char ignored;
        // Zero bytes means end of file, which comes once no write end is open. The parent
        // therefore closes its own first, or the read would block for good.
        EXPECT_EQ(::read(started[0], &ignored, 1), 0);
        ::close(started[0]);
    }
    ~Child() {
        // The pid is -1 after EndingSignal or a failed fork, and kill with -1 would signal all
        // processes the test may reach.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    // Waits for the child's end: the signal that ended it, -1 when it exited.
    int EndingSignal() {
        int status = 0;
        EXPECT_EQ(::waitpid(m_pid, &status, 0), m_pid);
        // The child is reaped and its pid may be given to another process, so the destructor must
        // not use it again.
        m_pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }

private:
    pid_t m_pid;
};

TEST(AdminAgentTest, OnlyTheAgentIsAskedToReload) {
    VORN_REQUIRE_SANDBOX();
    const std::string agent = Install("/opt/orvanel/uxtelvo64/sbin/uxtelvo");
    const std::string other = Install("/opt/other/sleep");
    {
        // Runs from another path, so the pid file names a live process that is not the agent. The
        // block ends it before the real one starts.
        Child impostor(other);
        std::ofstream("/var/run/uxtelvo.pid") << impostor.Pid() << "\n";
        EXPECT_EQ(ReloadAdminAgent(), ozu::eFail);
        EXPECT_EQ(::kill(impostor.Pid(), 0), 0) << "the impostor was not signalled";
    }
    Child real(agent);
    std::ofstream("/var/run/uxtelvo.pid") << real.Pid() << "\n";
    EXPECT_EQ(ReloadAdminAgent(), ozu::sOk);
    // A sleep does not handle SIGHUP, so the signal ends it and shows up here. Had none been sent,
    // it would exit after its 30 seconds and give -1.
    EXPECT_EQ(real.EndingSignal(), SIGHUP);
}

}  // namespace
}  // namespace qel::tools
