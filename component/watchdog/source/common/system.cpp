/*
 * Carries out the library's operating system operations with Linux calls and turns their failures
 * into error codes. The thin wrappers share helpers that read errno straight after a failed call,
 * and those that may be interrupted by a signal go through a common retry loop. Results are
 * gathered in locals and handed to the caller on success, with WaitPid as the exception. Running a
 * command is the longest path: it checks the program first, then delegates the run and translates
 * the outcome.
 */
#include "component/watchdog/source/common/system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/process_runner/process_runner.h"

namespace watchdog {
namespace {

// Call it directly after the failed call, since another library call in between may overwrite
// errno.
std::error_code LastError() noexcept {
    return std::error_code(errno, std::system_category());
}

std::error_code ResultOf(int returned) noexcept {
    return returned < 0 ? LastError() : std::error_code();
}

// Calls f until it fails with something other than EINTR or succeeds; its last return value.
template <class F>
auto RetryOnInterrupt(F&& f) {
    for (;;) {
        const auto returned = f();
        // errno is looked at only after a negative return, because a successful call leaves an old
        // value in it.
        if (returned >= 0 || errno != EINTR) {
            return returned;
        }
    }
}

}  // namespace

std::error_code System::AddStatusFlags(int fd, int flags) {
    const int current = ::fcntl(fd, F_GETFL);
    if (current < 0) {
        return LastError();
    }
    // The current flags are merged in because F_SETFL replaces the whole set. The two calls are
    // not atomic, so another thread's change between them would be lost.
    return ResultOf(::fcntl(fd, F_SETFL, current | flags));
}

std::error_code System::Send(int fd, const void* data, std::size_t size, std::size_t& sent) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that could end
    // the process. The count may be less than size, so the caller has to send the rest.
    const ssize_t count = RetryOnInterrupt([&] { return ::send(fd, data, size, MSG_NOSIGNAL); });
    if (count < 0) {
        return LastError();
    }
    sent = static_cast<std::size_t>(count);
    return {};
}

std::error_code System::Receive(int fd, void* buffer, std::size_t size, std::size_t& received) {
    const ssize_t count = RetryOnInterrupt([&] { return ::recv(fd, buffer, size, MSG_NOSIGNAL); });
    if (count < 0) {
        return LastError();
    }
    // On a stream socket, 0 bytes for a nonzero size is a success that means the peer has closed
    // its end.
    received = static_cast<std::size_t>(count);
    return {};
}

std::error_code System::Close(int fd) {
    // Not retried on EINTR: Linux has already released the descriptor by then, and a second close
    // could hit one that another thread has just opened.
    return ResultOf(::close(fd));
}

std::error_code System::Poll(pollfd* fds, std::size_t count, int timeoutMs, std::size_t& ready) {
    const int result = RetryOnInterrupt([&] { return ::poll(fds, count, timeoutMs); });
    if (result < 0) {
        return LastError();
    }
    // Zero means that the timeout passed with no descriptor ready; it is not an error.
    ready = static_cast<std::size_t>(result);
    return {};
}

SteadyTime System::Now() {
    return std::chrono::steady_clock::now();
}

void System::Sleep(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) {
        return;
    }
    // Split so that the nanosecond part stays below one second, as nanosleep requires: 1500 ms
    // becomes 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(duration.count() / 1000),
                       static_cast<long>(duration.count() % 1000 * 1000000)};
    // An interrupted nanosleep stores the unslept rest in remaining, so the loop continues instead
    // of starting over.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

std::error_code System::Kill(pid_t pid, int signal) {
    return ResultOf(::kill(pid, signal));
}

void System::Exit(int status) {
    std::exit(status);
}

std::error_code System::ReadFile(const std::string& path, std::string& content) {
    const ozu::filesystem::UniqueFd file(
        RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!file.IsOpen()) {
        return LastError();
    }
    // Collected apart from content, so that a read failing halfway leaves the caller's string as
    // it was. Reading runs until end of file and does not ask for the size, which also suits /proc
    // files that report 0.
    std::string read;
    char chunk[4096];
    for (;;) {
        const ssize_t count = RetryOnInterrupt([&] { return ::read(file.Get(), chunk, sizeof chunk); });
        if (count < 0) {
            return LastError();
        }
        if (count == 0) {
            break;
        }
        read.append(chunk, static_cast<std::size_t>(count));
    }
    content = std::move(read);
    return {};
}

pid_t System::GetPid() {
    return ::getpid();
}

std::error_code System::Socket(int domain, int type, int protocol, int& fd) {
    const int created = ::socket(domain, type, protocol);
    if (created < 0) {
        return LastError();
    }
    fd = created;
    return {};
}

std::error_code System::Connect(int fd, const sockaddr* address, socklen_t length) {
    return ResultOf(RetryOnInterrupt([&] { return ::connect(fd, address, length); }));
}

std::error_code System::Accept(int fd, sockaddr* address, socklen_t* length, int& newFd) {
    // On Linux the new descriptor does not inherit O_NONBLOCK from the listening one; a caller
    // that needs it must set it.
    const int accepted = RetryOnInterrupt([&] { return ::accept(fd, address, length); });
    if (accepted < 0) {
        return LastError();
    }
    newFd = accepted;
    return {};
}

std::error_code System::Bind(int fd, const sockaddr* address, socklen_t length) {
    return ResultOf(::bind(fd, address, length));
}

std::error_code System::Listen(int fd, int backlog) {
    return ResultOf(::listen(fd, backlog));
}

std::error_code System::GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) {
    return ResultOf(::getsockopt(fd, level, name, value, length));
}

std::error_code System::SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) {
    return ResultOf(::setsockopt(fd, level, name, value, length));
}

std::error_code System::Unlink(const std::string& path) {
    return ResultOf(::unlink(path.c_str()));
}

std::error_code System::WaitPid(pid_t pid, pid_t& result, int* status, int options) {
    // Written even on failure. With WNOHANG, 0 means that no child has changed state yet, and it
    // counts as success.
    result = RetryOnInterrupt([&] { return ::waitpid(pid, status, options); });
    return ResultOf(result);
}

std::error_code System::RunCommand(const std::vector<std::string>& arguments, CommandStatus& status) {
    if (arguments.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // A program that cannot be started is the caller's error code, not an exit status of the child.
    const std::string program = qel::tools::ResolveExecutable(arguments.front());
    if (program.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (::access(program.c_str(), X_OK) != 0) {
        return LastError();
    }
    // The pointers borrow from arguments, and runner.path from program, so both must outlive the
    // run. The first argument stays as the caller wrote it, while the path is the resolved one.
    // The extra slot is for the terminating null.
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    ozu::types::string8_t output;
    qel::tools::ProcessRunner runner;
    runner.path = program.c_str();
    runner.argv = argv.data();
    if (status.output != nullptr) {
        runner.output = &output;
    } else {
        runner.inheritStdout = true;
    }
    runner.Run();

    using Step = qel::tools::ProcessRunner::FailedStep;
    if (runner.failedStep == Step::OutputPipe) {
        throw std::system_error(runner.ErrorCode(), "pipe(2) failed");
    }
    // Done before the remaining failure checks, so captured output reaches the caller's stream
    // even when an error code is returned.
    if (status.output != nullptr) {
        status.output->write(output.data(), static_cast<std::streamsize>(output.size()));
        status.output->flush();
    }
    if (runner.failedStep == Step::NotFound) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (runner.failedStep != Step::None) {
        return runner.ErrorCode();
    }
    // Sets at most one of the two fields and leaves the other as passed in, so callers should
    // start from a fresh CommandStatus.
    if (runner.exitCode) {
        status.exitCode = *runner.exitCode;
    } else if (runner.termSignal) {
        status.signal = *runner.termSignal;
    }
    return {};
}

std::error_code GetPeerCredentials(ISystem& system, int fd, ucred& credentials) {
    ucred read{};
    socklen_t length = sizeof read;
    // The kernel reports the credentials recorded when the connection was set up, not the peer's
    // current ones.
    if (const std::error_code error = system.GetSockOpt(fd, SOL_SOCKET, SO_PEERCRED, &read, &length)) {
        return error;
    }
    credentials = read;
    return {};
}

bool IsWouldBlock(std::error_code code) noexcept {
    // The category is compared too: the same number in the generic category is not taken as
    // would-block.
    return code.category() == std::system_category() && (code.value() == EAGAIN || code.value() == ERESTART);
}

}  // namespace watchdog
