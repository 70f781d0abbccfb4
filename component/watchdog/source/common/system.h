#pragma once
// watchdog::ISystem: the one door through which the watchdog library reaches the operating system
// (sockets, polling, the steady clock, sleeping, signals, files, children, commands), so that a
// substitute can stand in for it; watchdog::System is the door to Linux. The client in the service
// uses the socket, poll and clock operations; the rest serve a watchdog server.
//
// Every operation that returns std::error_code gives 0 in the system category on success and the
// errno of the failed call otherwise, with its out-parameters untouched. System holds no state: any
// thread may call it at any time.

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "component/watchdog/source/common/duration.h"

namespace watchdog {

// In and out of RunCommand.
struct CommandStatus {
    // When set, receives the program's standard output.
    std::ostream* output = nullptr;
    // Set when the program ended normally: its exit status.
    std::optional<int> exitCode;
    // Set when a signal ended the program: the signal number.
    std::optional<int> signal;
};

class ISystem {
public:
    virtual ~ISystem() = default;

    // Adds flags to the file status flags (F_GETFL, then F_SETFL).
    virtual std::error_code AddStatusFlags(int fd, int flags) = 0;
    // send with MSG_NOSIGNAL; EINTR retried.
    virtual std::error_code Send(int fd, const void* data, std::size_t size, std::size_t& sent) = 0;
    // recv; EINTR retried.
    virtual std::error_code Receive(int fd, void* buffer, std::size_t size, std::size_t& received) = 0;
    virtual std::error_code Close(int fd) = 0;
    // poll; after EINTR called again with the whole timeout.
    virtual std::error_code Poll(pollfd* fds, std::size_t count, int timeoutMs, std::size_t& ready) = 0;
    // The monotonic clock.
    virtual SteadyTime Now() = 0;
    // Nothing for 0 or less; sleeps on through signals.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    virtual std::error_code Kill(pid_t pid, int signal) = 0;
    virtual void Exit(int status) = 0;
    // The whole file replaces content.
    virtual std::error_code ReadFile(const std::string& path, std::string& content) = 0;
    virtual pid_t GetPid() = 0;
    virtual std::error_code Socket(int domain, int type, int protocol, int& fd) = 0;
    // connect; EINTR retried. In the service this is its own connect, which marks the socket first.
    virtual std::error_code Connect(int fd, const sockaddr* address, socklen_t length) = 0;
    // accept; EINTR retried. In the service this is its own accept, which admits the peer.
    virtual std::error_code Accept(int fd, sockaddr* address, socklen_t* length, int& newFd) = 0;
    virtual std::error_code Bind(int fd, const sockaddr* address, socklen_t length) = 0;
    virtual std::error_code Listen(int fd, int backlog) = 0;
    virtual std::error_code GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) = 0;
    virtual std::error_code SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) = 0;
    virtual std::error_code Unlink(const std::string& path) = 0;
    // waitpid; EINTR retried. result receives the call's return value, -1 on failure.
    virtual std::error_code WaitPid(pid_t pid, pid_t& result, int* status, int options) = 0;
    // Runs a program and waits for it: the first argument names it (a bare name is looked up in the
    // fixed system directories only) and the program receives all of them. It runs with the product's
    // safe environment and descriptors. A program that cannot be started or waited for gives the error
    // code; a failed output pipe throws std::system_error "pipe(2) failed".
    virtual std::error_code RunCommand(const std::vector<std::string>& arguments, CommandStatus& status) = 0;
};

using ISystemPtr = std::shared_ptr<ISystem>;

class System final : public ISystem {
public:
    std::error_code AddStatusFlags(int fd, int flags) override;
    std::error_code Send(int fd, const void* data, std::size_t size, std::size_t& sent) override;
    std::error_code Receive(int fd, void* buffer, std::size_t size, std::size_t& received) override;
    std::error_code Close(int fd) override;
    std::error_code Poll(pollfd* fds, std::size_t count, int timeoutMs, std::size_t& ready) override;
    SteadyTime Now() override;
    void Sleep(std::chrono::milliseconds duration) override;
    std::error_code Kill(pid_t pid, int signal) override;
    void Exit(int status) override;
    std::error_code ReadFile(const std::string& path, std::string& content) override;
    pid_t GetPid() override;
    std::error_code Socket(int domain, int type, int protocol, int& fd) override;
    std::error_code Connect(int fd, const sockaddr* address, socklen_t length) override;
    std::error_code Accept(int fd, sockaddr* address, socklen_t* length, int& newFd) override;
    std::error_code Bind(int fd, const sockaddr* address, socklen_t length) override;
    std::error_code Listen(int fd, int backlog) override;
    std::error_code GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) override;
    std::error_code SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) override;
    std::error_code Unlink(const std::string& path) override;
    std::error_code WaitPid(pid_t pid, pid_t& result, int* status, int options) override;
    std::error_code RunCommand(const std::vector<std::string>& arguments, CommandStatus& status) override;
};

// The credentials of the process at the other end of a UNIX-domain socket (SO_PEERCRED).
std::error_code GetPeerCredentials(ISystem& system, int fd, ucred& credentials);

// The would-block results of a non-blocking socket call (EAGAIN, and ERESTART from an interrupted one).
bool IsWouldBlock(std::error_code code) noexcept;

}  // namespace watchdog
