#include "qel_common/tools/process_runner/process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/fs_process/fs_process.h"

extern char** environ;

namespace qel::tools {
namespace {

constexpr std::string_view kKeptVariables[] = {
    "LANG=",        "TZ=",          "LC_ALL=",     "LC_COLLATE=", "LC_CTYPE=",
    "LC_MESSAGES=", "LC_MONETARY=", "LC_NUMERIC=", "LC_TIME=",    "TERM=",
};

constexpr size_t kChunkSize = 4096;
// Bounds the close loop of a kernel without close_range when the caller's limit is unbounded.
constexpr rlim_t kMaxDescriptorBound = rlim_t{1} << 20;

// Exit statuses of a child whose group or user id did not take: real, effective, saved.
constexpr int kGroupIdMismatch = 132;
constexpr int kUserIdMismatch = 135;

using ozu::filesystem::OpenPipe;
using ozu::filesystem::PipeEnds;
using ozu::filesystem::UniqueFd;

// A descriptor the caller handed in is the run's to close, unless it is one of the standard three.
void CloseIfOwned(int32_t& descriptor) {
    if (descriptor > 2) {
        ozu::filesystem::CloseRetrying(descriptor);
    }
    descriptor = -1;
}

// Keeps a child that stops reading its input from killing the caller with SIGPIPE: blocks the
// signal in this thread for the exchange, then takes back a SIGPIPE that its own writes raised.
class BrokenPipeGuard {
public:
    BrokenPipeGuard() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;
    ~BrokenPipeGuard() {
        if (m_raised && !m_wasPending) {
            const timespec now{};
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

    void NoteBrokenPipe() noexcept { m_raised = true; }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_raised = false;
};

bool FitsChildLimits(const char* const* list) {
    if (list == nullptr) {
        return true;
    }
    for (size_t i = 0; list[i] != nullptr; ++i) {
        if (i == kMaxChildListEntries || std::strlen(list[i]) > kMaxChildEntryLength) {
            return false;
        }
    }
    return true;
}

// The descriptors to close in a child that lacks close_range: everything below the caller's limit.
int DescriptorBound() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > kMaxDescriptorBound) {
        return static_cast<int>(kMaxDescriptorBound);
    }
    return static_cast<int>(limit.rlim_cur);
}

ResourceLimit DefaultDescriptorLimit() {
    uint64_t value = kChildDescriptorLimit;
    rlimit current{};
    if (getrlimit(RLIMIT_NOFILE, &current) == 0 && current.rlim_max != RLIM_INFINITY) {
        value = std::min<uint64_t>(value, current.rlim_max);
    }
    return {value, value, RLIMIT_NOFILE};
}

// Moves a descriptor that dup2 onto 0, 1 or 2 could overwrite out of their way.
int LiftAboveStandard(int descriptor) noexcept {
    return descriptor > 2 ? descriptor : fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

// Ends the child with errno as its status, after telling the run through `report` when there is one.
[[noreturn]] void ExitWithErrno(int report) noexcept {
    const int error = errno;
    if (report >= 0) {
        while (write(report, &error, sizeof error) < 0 && errno == EINTR) {
        }
    }
    _exit(error);
}

int OpenNull(int flags, int report) noexcept {
    const int descriptor = open("/dev/null", flags | O_CLOEXEC);
    if (descriptor < 0) {
        ExitWithErrno(report);
    }
    return descriptor;
}

// Closes the descriptors from `first` to `last`, both included.
void CloseRange(unsigned first, unsigned last, int descriptorBound) noexcept {
    if (first > last || close_range(first, last, 0) == 0) {
        return;
    }
    for (unsigned descriptor = first;
         descriptor <= last && descriptor < static_cast<unsigned>(descriptorBound); ++descriptor) {
        close(static_cast<int>(descriptor));
    }
}

// The start-failure report of a child: the child's errno, or nothing once the program runs (or
// when there is no report). Leaves the report's read end closed.
bool ReadStartFailure(UniqueFd& readEnd, int& error) {
    if (!readEnd.IsOpen()) {
        return false;
    }
    ssize_t count;
    do {
        count = read(readEnd.Get(), &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    readEnd.Reset();
    return count == static_cast<ssize_t>(sizeof error);
}

// Writes what the pipe takes of `input` from `written` on; false once the input is done or the
// child stopped reading it.
bool WriteSome(int end, const ozu::types::string8_t& input, size_t& written, BrokenPipeGuard& guard) {
    while (written < input.size()) {
        const ssize_t count = write(end, input.data() + written, input.size() - written);
        if (count >= 0) {
            written += static_cast<size_t>(count);
        } else if (errno == EAGAIN) {
            return true;
        } else if (errno != EINTR) {
            if (errno == EPIPE) {
                guard.NoteBrokenPipe();
            }
            return false;
        }
    }
    return false;
}

// Reads what is there into the stream, or else the text; false at end of file or on a read error.
bool ReadSome(int end, ozu::types::string8_t* output, std::ostream* outputStream) {
    char chunk[kChunkSize];
    for (;;) {
        const ssize_t count = read(end, chunk, sizeof chunk);
        if (count > 0) {
            if (outputStream != nullptr) {
                outputStream->write(chunk, count);
            } else {
                output->append(chunk, static_cast<size_t>(count));
            }
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return count < 0 && errno == EAGAIN;
        }
    }
}

}  // namespace

// The run's own descriptors: its ends of the pipes and, until the child exists, the child's.
struct ProcessRunner::Pipes {
    PipeEnds input;   // the child's standard input
    PipeEnds output;  // the child's standard output
    PipeEnds report;  // the child's start failure; its write end kept above 2

    void CloseAll() noexcept { *this = Pipes(); }
};

std::string ResolveExecutable(const std::string& name) {
    if (name.starts_with('/')) {
        return name;
    }
    for (const char* directory : SafeSearchDirectories) {
        std::string candidate = std::string(directory) + "/" + name;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

SafeEnvironment::SafeEnvironment() : m_path("PATH=") {
    for (size_t i = 0; i < SafeSearchDirectories.size(); ++i) {
        m_path += i == 0 ? "" : ":";
        m_path += SafeSearchDirectories[i];
    }
    m_entries.push_back(m_path.c_str());
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = text.substr(0, equals + 1);
        if (std::find(std::begin(kKeptVariables), std::end(kKeptVariables), name) !=
            std::end(kKeptVariables)) {
            m_entries.push_back(*entry);
        }
    }
    m_entries.push_back(nullptr);
}

const SafeEnvironment& SafeEnvironment::Get() {
    static const SafeEnvironment environment;
    return environment;
}

ProcessRunner::ProcessRunner()
    : environment(SafeEnvironment::Get().Entries()), limits{DefaultDescriptorLimit()} {}

result_t ProcessRunner::Fail(FailedStep step, int error) {
    failedStep = step;
    errorNumber = error;
    lastResult = ozu::ResultFromErrno(error);
    return lastResult;
}

result_t ProcessRunner::CheckLimits() {
    if (path == nullptr || argv == nullptr || environment == nullptr) {
        failedStep = FailedStep::Limits;
        errorNumber = EINVAL;
        return lastResult = ozu::eInvalidArgument;
    }
    if (boundLists && (!FitsChildLimits(argv) || !FitsChildLimits(environment))) {
        failedStep = FailedStep::Limits;
        errorNumber = E2BIG;
        return lastResult = ozu::eInvalidArgument;
    }
    return ozu::sOk;
}

result_t ProcessRunner::Run() {
    if (OZU_FAILED(CheckLimits())) {
        return lastResult;
    }
    Pipes pipes;
    if (OZU_FAILED(OpenPipes(pipes))) {
        return lastResult;
    }
    const std::string resolved = ResolveExecutable(path);
    if (resolved.empty()) {
        failedStep = FailedStep::NotFound;
        return lastResult = ozu::eNotFound;
    }
    if (reportStartFailure && OZU_FAILED(OpenStartReport(pipes))) {
        return lastResult;
    }
    const pid_t child = StartChild(resolved.c_str(), pipes);
    if (child < 0) {
        return lastResult;
    }

    if (int startError = 0; ReadStartFailure(pipes.report.read, startError)) {
        pipes.CloseAll();
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Fail(FailedStep::Start, startError);
    }
    if (pipes.input.write.IsOpen() || pipes.output.read.IsOpen()) {
        try {
            Exchange(pipes, child);
        } catch (...) {
            // The child sees its pipes closed and ends; it is reaped before the exception leaves.
            pipes.CloseAll();
            WaitForChild(child);
            throw;
        }
    }
    pipes.CloseAll();
    return WaitForChild(child);
}

result_t ProcessRunner::OpenPipes(Pipes& pipes) {
    if ((output != nullptr || outputStream != nullptr) && OpenPipe(pipes.output, O_CLOEXEC) != 0) {
        return Fail(FailedStep::OutputPipe, errno);
    }
    if (input != nullptr && OpenPipe(pipes.input, O_CLOEXEC) != 0) {
        return Fail(FailedStep::InputPipe, errno);
    }
    return ozu::sOk;
}

result_t ProcessRunner::OpenStartReport(Pipes& pipes) {
    // Close-on-exec: a program that starts closes the child's end, and the caller reads nothing.
    if (OpenPipe(pipes.report, O_CLOEXEC) != 0) {
        return Fail(FailedStep::Start, errno);
    }
    // Kept away from 0 to 2, which the child overwrites.
    UniqueFd& childEnd = pipes.report.write;
    if (childEnd.Get() <= 2) {
        childEnd = UniqueFd(fcntl(childEnd.Get(), F_DUPFD_CLOEXEC, 3));
        if (!childEnd.IsOpen()) {
            return Fail(FailedStep::Start, errno);
        }
    }
    return ozu::sOk;
}

pid_t ProcessRunner::StartChild(const char* resolvedPath, Pipes& pipes) {
    const int descriptorBound = DescriptorBound();
    timedOut = false;
    m_deadline = std::chrono::steady_clock::now() + timeLimit;
    const pid_t child = ForkProcess();
    if (child < 0) {
        Fail(FailedStep::Fork, errno);
        return -1;
    }
    if (child == 0) {
        ChildSetup(resolvedPath, descriptorBound, pipes);
    }
    // The child holds its own copies now; those the caller handed in pass to the run as well.
    pipes.input.read.Reset();
    pipes.output.write.Reset();
    pipes.report.write.Reset();
    CloseIfOwned(stdinFd);
    CloseIfOwned(stdoutFd);
    return child;
}

int ProcessRunner::RemainingMilliseconds() const {
    if (timeLimit.count() <= 0) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60 * 60 * 1000));
}

void ProcessRunner::KillOnTimeout(pid_t child) {
    if (!timedOut) {
        timedOut = true;
        ::kill(child, SIGKILL);
    }
}

void ProcessRunner::Exchange(Pipes& pipes, pid_t child) {
    UniqueFd& inputEnd = pipes.input.write;
    UniqueFd& outputEnd = pipes.output.read;
    BrokenPipeGuard guard;
    for (const UniqueFd* end : {&inputEnd, &outputEnd}) {
        if (end->IsOpen()) {
            fcntl(end->Get(), F_SETFL, fcntl(end->Get(), F_GETFL) | O_NONBLOCK);
        }
    }
    size_t written = 0;
    if (inputEnd.IsOpen() && input->size() == 0) {
        inputEnd.Reset();
    }
    while (inputEnd.IsOpen() || outputEnd.IsOpen()) {
        pollfd ends[2] = {{inputEnd.Get(), POLLOUT, 0}, {outputEnd.Get(), POLLIN, 0}};
        const int waitMs = RemainingMilliseconds();
        if (waitMs == 0) {
            KillOnTimeout(child);
            return;
        }
        if (poll(ends, 2, waitMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A child that closed its input may still have output to give: only the input ends here.
        if (inputEnd.IsOpen() && ends[0].revents != 0) {
            if ((ends[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
                !WriteSome(inputEnd.Get(), *input, written, guard)) {
                inputEnd.Reset();
            }
        }
        if (outputEnd.IsOpen() && ends[1].revents != 0) {
            if ((ends[1].revents & POLLNVAL) != 0 || !ReadSome(outputEnd.Get(), output, outputStream)) {
                outputEnd.Reset();
            }
        }
    }
}

result_t ProcessRunner::WaitForChild(pid_t child) {
    int status = 0;
    bool reaped = false;
    // With a time limit the child is looked at in growing steps until it ends or the limit is over.
    for (int stepMs = 1; timeLimit.count() > 0 && !timedOut && !reaped; stepMs = std::min(stepMs * 2, 20)) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended < 0 && errno != EINTR) {
            return Fail(FailedStep::Wait, errno);
        }
        reaped = ended == child;
        const int leftMs = reaped ? -1 : RemainingMilliseconds();
        if (leftMs == 0) {
            KillOnTimeout(child);
        } else if (leftMs > 0) {
            const int sleepMs = std::min(stepMs, leftMs);
            const timespec pause{sleepMs / 1000, (sleepMs % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    while (!reaped && waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return Fail(FailedStep::Wait, errno);
        }
    }
    if (timedOut) {
        termSignal = SIGKILL;
        return lastResult = ozu::eFail;
    }
    if (WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
        lastResult = *exitCode == 0 ? ozu::sOk : ozu::eFail;
    } else {
        termSignal = WTERMSIG(status);
        lastResult = ozu::eFail;
    }
    return lastResult;
}

void ProcessRunner::ChildSetup(const char* resolvedPath, int descriptorBound, const Pipes& pipes) noexcept {
    const int report = pipes.report.write.Get();
    for (const ResourceLimit& limit : limits) {
        const rlimit value{static_cast<rlim_t>(limit.softLimit), static_cast<rlim_t>(limit.hardLimit)};
        if (setrlimit(static_cast<__rlimit_resource_t>(limit.resource), &value) != 0) {
            ExitWithErrno(report);
        }
    }
    SetStandardDescriptors(pipes, report);
    TakeIdentity(report);
    if (report < 0) {
        CloseRange(3, ~0U, descriptorBound);
    } else {
        CloseRange(3, static_cast<unsigned>(report) - 1, descriptorBound);
        CloseRange(static_cast<unsigned>(report) + 1, ~0U, descriptorBound);
    }
    if (defaultChildSignal) {
        signal(SIGCHLD, SIG_DFL);
    }

    execve(resolvedPath, const_cast<char* const*>(argv), const_cast<char* const*>(environment));
    ExitWithErrno(report);
}

void ProcessRunner::SetStandardDescriptors(const Pipes& pipes, int report) const noexcept {
    const int givenOutput = pipes.output.write.IsOpen() ? pipes.output.write.Get()
                            : inheritStdout             ? 1
                                                        : stdoutFd;
    const int givenInput = pipes.input.read.IsOpen() ? pipes.input.read.Get() : stdinFd;
    const bool haveOutput = givenOutput >= 0;
    const int out = haveOutput ? givenOutput : OpenNull(O_WRONLY, report);
    const int err = inheritStderr ? 2 : mergeStderr && haveOutput ? out : OpenNull(O_WRONLY, report);
    const int in = givenInput >= 0 ? givenInput : OpenNull(O_RDONLY, report);
    // A descriptor that already is where it belongs stays as it is, also when the caller has it
    // closed; the others are lifted out of the way before any of 0 to 2 is replaced.
    const int wanted[3] = {in, out, err};
    int sources[3];
    for (int target = 0; target < 3; ++target) {
        sources[target] = wanted[target] == target ? target : LiftAboveStandard(wanted[target]);
    }
    for (int target = 0; target < 3; ++target) {
        if (sources[target] == target) {
            fcntl(target, F_SETFD, 0);
        } else if (sources[target] < 0 || dup2(sources[target], target) < 0) {
            ExitWithErrno(report);
        }
    }
}

void ProcessRunner::TakeIdentity(int report) const noexcept {
    // A child that runs as another user keeps none of the caller's supplementary groups.
    if ((uid != 0 || gid != 0) && geteuid() == 0 && setgroups(0, nullptr) != 0) {
        ExitWithErrno(report);
    }
    if (gid != 0) {
        gid_t ids[3];
        if (setresgid(gid, gid, gid) != 0 || getresgid(&ids[0], &ids[1], &ids[2]) != 0) {
            ExitWithErrno(report);
        }
        for (int i = 0; i < 3; ++i) {
            if (ids[i] != gid) {
                _exit(kGroupIdMismatch + i);
            }
        }
    }
    if (uid != 0) {
        uid_t ids[3];
        if (setresuid(uid, uid, uid) != 0 || getresuid(&ids[0], &ids[1], &ids[2]) != 0) {
            ExitWithErrno(report);
        }
        for (int i = 0; i < 3; ++i) {
            if (ids[i] != uid) {
                _exit(kUserIdMismatch + i);
            }
        }
    }
}

result_t SecureSpawn(const char* const* argv, const ozu::types::string8_t& input, bool inheritStdout) {
    ProcessRunner runner;
    runner.path = argv != nullptr ? argv[0] : nullptr;
    runner.argv = argv;
    runner.input = &input;
    runner.inheritStdout = inheritStdout;
    return runner.Run();
}

namespace {

// The safe environment followed by the extra entries, ending with a null entry.
std::vector<const char*> ChildEnvironment(const char* const* extraEnvironment) {
    const SafeEnvironment& safe = SafeEnvironment::Get();
    std::vector<const char*> environment(safe.Entries(), safe.Entries() + safe.Count());
    for (const char* const* entry = extraEnvironment; entry != nullptr && *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    return environment;
}

}  // namespace

result_t SecureSpawn(const char* const* argv, const char* const* extraEnvironment,
                     const ozu::types::string8_t& input, bool inheritOutput) {
    const std::vector<const char*> environment = ChildEnvironment(extraEnvironment);
    ProcessRunner runner;
    runner.path = argv != nullptr ? argv[0] : nullptr;
    runner.argv = argv;
    runner.environment = environment.data();
    runner.input = &input;
    runner.inheritStdout = inheritOutput;
    runner.inheritStderr = inheritOutput;
    runner.reportStartFailure = true;
    const result_t result = runner.Run();
    errno = OZU_FAILED(result) ? runner.errorNumber : 0;
    return result;
}

result_t SecureSpawn(const char* const* argv, const char* const* extraEnvironment, int32_t stdinFd,
                     int32_t stdoutFd) {
    const std::vector<const char*> environment = ChildEnvironment(extraEnvironment);
    ProcessRunner runner;
    runner.path = argv != nullptr ? argv[0] : nullptr;
    runner.argv = argv;
    runner.environment = environment.data();
    runner.stdinFd = stdinFd;
    runner.stdoutFd = stdoutFd;
    return runner.Run();
}

result_t SecureSpawn(const char* path, const char* const* argv, uint32_t uid, uint32_t gid) {
    ProcessRunner runner;
    runner.path = path;
    runner.argv = argv;
    runner.uid = uid;
    runner.gid = gid;
    return runner.Run();
}

result_t SecureSpawn(const char* path, const char* const* argv) {
    ProcessRunner runner;
    runner.path = path;
    runner.argv = argv;
    return runner.Run();
}

result_t SecureSpawn(const char* path, const char* const* argv, ozu::types::string8_t* output,
                     bool mergeStderr) {
    ProcessRunner runner;
    runner.path = path;
    runner.argv = argv;
    runner.output = output;
    runner.mergeStderr = mergeStderr;
    return runner.Run();
}

result_t SecureSpawn(const char* path, const char* const* argv, const ozu::types::string8_t& input,
                     ozu::types::string8_t* output, bool mergeStderr) {
    ProcessRunner runner;
    runner.path = path;
    runner.argv = argv;
    runner.input = &input;
    runner.output = output;
    runner.mergeStderr = mergeStderr;
    return runner.Run();
}

}  // namespace qel::tools
