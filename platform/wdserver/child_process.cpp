/*
 * Forks a child, prepares it and replaces it with the command, and tells the caller whether the
 * exec itself worked. Parent and child share a close-on-exec pipe: the child writes its errno into
 * it when a step fails, while a successful exec closes it empty. The parent blocks on that pipe,
 * so StartChild returns only once the outcome is known.
 */
#include "platform/wdserver/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ozu/fs/unique_fd.h"

namespace wdserver {
namespace {

// Marks every descriptor from 3 on to close at exec.
void CloseOnExecFrom3() {
    // Marking instead of closing keeps the report pipe writable until the exec succeeds. The loop
    // below serves kernels that refuse the call: with a limit of 1024 it marks 3 to 1023.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    rlimit limit{};
    const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(limit.rlim_cur)
                         : 65536;
    for (int fd = 3; fd < last; ++fd) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// The child's side: never returns. A failure is written to report as the errno.
[[noreturn]] void BecomeChild(const std::vector<const char*>& argv, int outputFd, int report) {
    int error = 0;
    const int input = ::open("/dev/null", O_RDONLY);
    if (::setpgid(0, 0) != 0 || input < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
        ::dup2(outputFd, STDOUT_FILENO) < 0 || ::dup2(outputFd, STDERR_FILENO) < 0) {
        error = errno;
    } else {
        // An ignored signal and the signal mask both survive exec, so both are reset here; SIGKILL
        // and SIGSTOP refuse the change, which does no harm.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) {
            ::sigaction(signal, &byDefault, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        CloseOnExecFrom3();
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        error = errno;
    }
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

std::error_code StartChild(const std::vector<std::string>& command, int outputFd, pid_t& pid) {
    std::vector<const char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    ozu::filesystem::PipeEnds report;
    if (ozu::filesystem::OpenPipe(report, O_CLOEXEC) != 0) {
        return {errno, std::system_category()};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return {errno, std::system_category()};
    }
    if (child == 0) {
        report.read.Reset();
        BecomeChild(argv, outputFd, report.write.Get());
    }
    // With this copy left open, the read below would never see end of file after a successful
    // exec.
    report.write.Reset();
    // Set from both sides, so that the group exists whichever runs first.
    (void)::setpgid(child, child);
    int error = 0;
    ssize_t read = 0;
    do {
        read = ::read(report.read.Get(), &error, sizeof error);
    } while (read < 0 && errno == EINTR);
    report.read.Reset();
    // A missing program gives ENOENT, so a whole int arrives; a successful exec leaves no bytes.
    // The failed child is reaped here and pid stays untouched.
    if (read == sizeof error) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return {error, std::system_category()};
    }
    pid = child;
    return {};
}

std::string SignalName(int signal) {
    if (const char* name = ::sigabbrev_np(signal)) {
        return std::string("SIG") + name;
    }
    return "signal " + std::to_string(signal);
}

}  // namespace wdserver
