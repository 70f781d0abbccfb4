/*
 * Watches one child process from a single poll loop. Listen and StartService must come before Run,
 * which waits on the signal descriptor, the listening socket, the child's output, the registered
 * client and connections that have not registered yet. There are no timer objects: Deadlines
 * derives what is due from the current state and stored times, and OnDue acts on it. A hang leads
 * through Hang and Kill to the child's end, and OnChildEnded alone decides between a restart and
 * an exit. The loop ends once Finish has set the exit status.
 */
#include "platform/wdserver/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/reboot.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "component/watchdog/source/common/duration.h"
#include "component/watchdog/source/common/exception.h"
#include "component/watchdog/source/common/texts.h"
#include "platform/wdserver/child_process.h"
#include "platform/wdserver/memory.h"
#include "platform/wdserver/trace.h"

namespace wdserver {
namespace {

using namespace watchdog::texts;
using watchdog::Message;
using watchdog::MessageType;
using watchdog::SteadyTime;

// The server's texts that the library's table does not have.
constexpr std::string_view kRegistrationRefused =
    "Registration refused: process %1% of user %2% is not the watched process %3% running as root";
constexpr std::string_view kChildOutput = "Output: %1%";
constexpr std::string_view kNotASocket = "%1% exists and is not a socket";
constexpr std::string_view kStartFailed = "The service did not start: %1%";

constexpr std::int64_t kMemoryCheckIntervalMs = 1000;
// A line of the child's output longer than this is traced in pieces.
constexpr std::size_t kMaxOutputLine = 4096;

// The state's number is the index, unchecked, so this table must keep the order of the State
// enumerators.
const char* StateName(int state) {
    static constexpr const char* kNames[] = {"NONE",     "CONNECTING", "STARTING", "RUNNING",
                                             "SHUTDOWN", "HEADSHOT",   "KILLED"};
    return kNames[state];
}

// A timeout of the wire: 0xFFFFFFFF leaves it to the server, 0 turns it off.
std::int64_t FromWire(std::uint32_t value, std::int64_t serverDefault) {
    if (value == watchdog::kDefaultTimeout) {
        return serverDefault;
    }
    return value == watchdog::kTimeoutDisabled ? watchdog::kNoDeadline : std::int64_t{value};
}

std::string TimeoutText(std::int64_t milliseconds) {
    // The value for "off" is a marker, not a duration, so it is caught before formatting.
    return milliseconds == watchdog::kNoDeadline ? "disabled" : watchdog::FormatDuration(milliseconds);
}

// An empty result stands for a timeout that is off; Deadlines then adds no entry, and the loop
// does not wake for it.
std::optional<SteadyTime> After(SteadyTime since, std::int64_t milliseconds) {
    if (milliseconds == watchdog::kNoDeadline) {
        return std::nullopt;
    }
    return since + std::chrono::milliseconds(milliseconds);
}

// For traces and messages only: arguments are joined without quoting, so one that holds a space
// reads like two.
std::string CommandText(const std::vector<std::string>& command) {
    std::string text;
    for (const std::string& argument : command) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

// Whether a server listens on the socket file at path: a file left by a killed one refuses connections.
bool IsListenedOn(const std::string& path) {
    // The probe closes on return. A live server just sees a client that connects and leaves
    // without registering.
    const ozu::filesystem::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = watchdog::MakeUnixAddress(path);
    return probe.IsOpen() &&
           ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

[[noreturn]] void ThrowErrno(const char* call) {
    throw std::runtime_error(watchdog::Format(SyscallFailedWithReason(), call, std::strerror(errno)));
}

}  // namespace

// Used both for blocking the signals and for the signalfd, and the two sets must agree. SIGHUP is
// in it so that it is only traced and does not end the server.
sigset_t ServerSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGCHLD, SIGHUP}) {
        sigaddset(&signals, signal);
    }
    return signals;
}

// Needs the signals of ServerSignals blocked already. Each failure throws, and the destructor body
// does not run then, which is harmless because no socket file exists before Listen.
Server::Server(ozu::ITracer* tracer, watchdog::ISystemPtr system, const Options& options)
    : m_tracer(tracer), m_system(std::move(system)), m_options(options) {
    Trace(tracer, ozu::eTraceDebug, Constructing());
    const sigset_t signals = ServerSignals();
    // Non-blocking, so that OnSignals can read until the queue is empty; close-on-exec keeps it
    // from the child.
    m_signals.Reset(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!m_signals.IsOpen()) {
        ThrowErrno("signalfd");
    }
    // Only the read end is non-blocking, which lets DrainOutput stop at an empty pipe while the
    // child's writes behave as usual. The write end stays open here for later restarts, so the
    // read end does not meet an end of file between two children.
    if (ozu::filesystem::OpenPipe(m_output, O_CLOEXEC) != 0 ||
        ::fcntl(m_output.read.Get(), F_SETFL, O_NONBLOCK) != 0) {
        ThrowErrno("pipe");
    }
    const bool anyLimit = options.residentLimit.choice != MemoryLimit::Choice::Off ||
                          options.swapLimit.choice != MemoryLimit::Choice::Off ||
                          options.virtualLimit.choice != MemoryLimit::Choice::Off;
    // System memory is read only when a limit asks for it, so a failed read cannot stop a server
    // that has no limits.
    if (anyLimit) {
        SystemMemory memory;
        if (ReadSystemMemory(*m_system, memory)) {
            throw std::runtime_error(std::string(CannotGetSystemMemory()));
        }
        Trace(tracer, ozu::eTraceInfo, TotalMemory(), memory.total);
        m_residentLimit = options.residentLimit.Bytes(memory.total);
        m_swapLimit = options.swapLimit.Bytes(memory.swap);
        m_virtualLimit = options.virtualLimit.Bytes(0);
        // The total is the divisor, hence the test for zero. A limit of 2 GiB on 8 GiB gives 2 *
        // 100 / 8 = 25; dividing first would give 0.
        if (m_residentLimit && memory.total > 0) {
            Trace(tracer, ozu::eTraceInfo, MemoryShare(), *m_residentLimit,
                  *m_residentLimit * 100 / memory.total, memory.total);
        }
    }
    Trace(tracer, ozu::eTraceDebug, Constructed());
}

// The connections are closed before RemoveSocket deletes the socket file and closes the listener.
Server::~Server() {
    Trace(m_tracer.get(), ozu::eTraceDebug, Destructing());
    m_pending.clear();
    m_client.reset();
    RemoveSocket();
    Trace(m_tracer.get(), ozu::eTraceDebug, Destructed());
}

// Called before the command is started, so that the child finds a socket to connect to. Any
// failure becomes a std::runtime_error with the text to report.
void Server::Listen() {
    const std::string& path = m_options.socketPath;
    struct stat existing {};
    // lstat looks at the name itself, so a symbolic link counts as something other than a socket
    // and is refused, not followed.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            throw std::runtime_error(watchdog::Format(kNotASocket, path));
        }
        if (IsListenedOn(path)) {
            throw std::runtime_error(std::string(ServerInstanceExists()));
        }
        // A bind to an existing name fails, so the file left by a dead server has to go first.
        if (::unlink(path.c_str()) != 0) {
            throw std::runtime_error(watchdog::Format(CannotDeleteSocket(), path, std::strerror(errno)));
        }
    }
    m_listener = std::make_shared<watchdog::Connection>(m_tracer.get(), m_system, -1);
    // Only root may connect: the socket file is made without any access for others.
    const mode_t previous = ::umask(077);
    // Under mask 077 a socket that would get 0777 is made with 0700. The mask is process-wide and
    // inherited by children, so it is put back after success and after a system_error alike;
    // otherwise the command would start with it.
    try {
        m_listener->Listen(path);
    } catch (const std::system_error& error) {
        ::umask(previous);
        throw std::runtime_error(error.what());
    }
    ::umask(previous);
    struct stat made {};
    // Device and inode identify the file made here, so that RemoveSocket can tell it from a later
    // one at the same path.
    if (::lstat(path.c_str(), &made) == 0) {
        m_socketFile.emplace(made.st_dev, made.st_ino);
    }
}

// Deletes the path only while it is still the file Listen made; another server may have put its
// own socket there since. A second call does nothing, because m_socketFile is cleared.
void Server::RemoveSocket() {
    if (!m_socketFile) {
        return;
    }
    struct stat current {};
    const std::string& path = m_options.socketPath;
    if (::lstat(path.c_str(), &current) == 0 && current.st_dev == m_socketFile->first &&
        current.st_ino == m_socketFile->second && ::unlink(path.c_str()) != 0) {
        Trace(m_tracer.get(), ozu::eTraceError, CannotDeleteSocket(), path, std::strerror(errno));
    }
    m_socketFile.reset();
    m_listener.reset();
}

void Server::StartService() {
    // False comes back only after the restart allowance is used up, so the throw means the start
    // has finally failed.
    if (!StartCommand()) {
        throw std::runtime_error(
            watchdog::Format(CommandFailed(), CommandText(m_options.command), "it cannot be executed"));
    }
}

// Tries until the command starts or the allowance is spent. m_restarts is shared with OnChildEnded
// and is not set back after a success, so it counts over the whole run. With 5 restarts, a command
// that cannot be executed is tried 6 times.
bool Server::StartCommand() {
    for (;;) {
        Trace(m_tracer.get(), ozu::eTraceInfo, RunningCommand(), CommandText(m_options.command));
        pid_t pid = -1;
        const std::error_code error = wdserver::StartChild(m_options.command, m_output.write.Get(), pid);
        if (!error) {
            m_pid = pid;
            Trace(m_tracer.get(), ozu::eTraceInfo, ChildCreated(), pid);
            // Everything an earlier child or its client changed goes back to the server's own
            // settings, since the new process has not registered yet. The braces must follow the
            // member order of m_timeouts.
            m_headshotNeeded = true;
            m_shutdownAnnounced = false;
            m_killWaitOver = false;
            m_timeouts = {m_options.pongTimeout, m_options.activityTimeout, m_options.startupTimeout,
                          m_options.shutdownTimeout};
            ChangeState(State::Connecting);
            return true;
        }
        Trace(m_tracer.get(), ozu::eTraceError, CommandFailed(), CommandText(m_options.command),
              error.message());
        if (m_restarts >= m_options.restarts) {
            return false;
        }
        ++m_restarts;
        Trace(m_tracer.get(), ozu::eTraceWarning, RestartingApplication(), m_restarts);
    }
}

// Entering the current state again traces nothing but still restarts its clock, from which
// Deadlines measures.
void Server::ChangeState(State state) {
    if (state != m_state) {
        Trace(m_tracer.get(), ozu::eTraceInfo, StateChanged(), StateName(static_cast<int>(m_state)),
              StateName(static_cast<int>(state)));
    }
    m_state = state;
    m_stateSince = m_system->Now();
}

// Reports once: the first call, success or failure, takes the reporter, and later calls return at
// once. A reporter still set also tells OnChildEnded that the start is undecided.
void Server::ReportStart(int code, const std::string& reason) {
    if (!m_startReport) {
        return;
    }
    if (code != 0) {
        Trace(m_tracer.get(), ozu::eTraceError, kStartFailed, reason);
    }
    // Cleared by hand because a moved-from function object may still hold something, and before
    // the call so that the callback already finds it gone.
    const StartReporter report = std::move(m_startReport);
    m_startReport = nullptr;
    report(code, code != 0 ? watchdog::Format(kStartFailed, reason) : std::string());
}

// The first status wins. This only marks the end; Run leaves its loop when it next tests
// m_exitStatus.
void Server::Finish(int status) {
    if (!m_exitStatus) {
        m_exitStatus = status;
    }
}

// Each pass collects the descriptors, waits until the nearest deadline, handles what is readable
// and then does what is due. Signals come first, so that a child's end is known before its
// messages are looked at.
int Server::Run(StartReporter report) {
    m_startReport = std::move(report);
    Trace(m_tracer.get(), ozu::eTraceInfo, RunningServer());
    while (!m_exitStatus) {
        // Fixed places first; poll passes over the descriptors that are -1.
        std::vector<pollfd> fds = {{m_signals.Get(), POLLIN, 0},
                                   {m_listener ? m_listener->GetSocket() : -1, POLLIN, 0},
                                   {m_output.read.Get(), POLLIN, 0},
                                   {m_client ? m_client->GetSocket() : -1, POLLIN, 0}};
        for (const Pending& pending : m_pending) {
            fds.push_back({pending.connection->GetSocket(), POLLIN, 0});
        }
        // -1 waits without limit when nothing is due. Otherwise the nearest deadline counts: 250
        // ms and 1000 ms left give 250, and one already past gives 0. Rounding up turns 0.4 ms
        // into 1, so poll does not return just before the moment and spin. The cap of 60 seconds
        // keeps the cast to int in range; a kill timeout of two days merely wakes the loop each
        // minute.
        int timeoutMs = -1;
        const SteadyTime now = m_system->Now();
        for (const Deadline& deadline : Deadlines()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - now).count();
            const int wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
            timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
        }
        std::size_t ready = 0;
        if (const std::error_code error = m_system->Poll(fds.data(), fds.size(), timeoutMs, ready)) {
            Trace(m_tracer.get(), ozu::eTraceError, SocketPollFailed(), error.message());
            Finish(1);
            break;
        }
        if (fds[0].revents != 0) {
            OnSignals();
        }
        if (fds[2].revents != 0) {
            DrainOutput();
        }
        // OnSignals may have dropped the client after the poll, so the events count only if the
        // descriptor is still the client's.
        if (fds[3].revents != 0 && m_client && m_client->GetSocket() == fds[3].fd) {
            OnClientReadable(fds[3].revents);
        }
        // Newest first, so that dropping one leaves the places of those still to look at.
        for (std::size_t i = m_pending.size(); i-- > 0;) {
            if (fds[4 + i].revents != 0) {
                OnPendingReadable(i, fds[4 + i].revents);
            }
        }
        // Accepting comes after the loop over m_pending, because it appends to it and a new
        // connection has no entry in fds.
        if (fds[1].revents != 0 && m_listener) {
            Accept();
        }
        // One due step at a time: each may change what is due next.
        for (bool acted = true; acted && !m_exitStatus;) {
            acted = false;
            // The list is rebuilt after each step, so an index into m_pending or a state that the
            // step made stale is not used again.
            const SteadyTime moment = m_system->Now();
            for (const Deadline& deadline : Deadlines()) {
                if (deadline.at <= moment) {
                    OnDue(deadline, moment);
                    acted = true;
                    break;
                }
            }
        }
    }
    // Picks up what the child wrote last. The report after it has an effect only when the loop
    // ended with the start still undecided.
    DrainOutput();
    ReportStart(1, "the watchdog server ended");
    Trace(m_tracer.get(), ozu::eTraceInfo, ServerStopped());
    return *m_exitStatus;
}

// Builds the list afresh from the state and the stored times and changes nothing. The order
// counts: Run acts on the first entry that is due, so connections waiting to register come before
// the state's own timeout, and that before ping, activity and memory.
std::vector<Server::Deadline> Server::Deadlines() const {
    std::vector<Deadline> deadlines;
    const auto add = [&](Due due, std::optional<SteadyTime> at, std::size_t pending = 0) {
        if (at) {
            deadlines.push_back({due, *at, pending});
        }
    };
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        add(Due::Register, After(m_pending[i].acceptedAt, m_options.registerTimeout), i);
    }
    switch (m_state) {
        case State::Connecting:
            add(Due::Connect, After(m_stateSince, m_options.connectTimeout));
            break;
        case State::Starting:
            // Counted from the registration that left Connecting, so a client that registers
            // again, or a timeout changed by a message, does not restart the count.
            add(Due::Startup, After(m_registeredAt, m_timeouts.startup));
            break;
        case State::ShuttingDown:
            add(Due::Shutdown, After(m_stateSince, m_shutdownWait));
            break;
        case State::Headshot:
            add(Due::Headshot, After(m_stateSince, m_options.headshotTimeout));
            break;
        case State::Killed:
            // OnKillTimeout may leave the state at Killed. Without this test its deadline would
            // stay due and the inner loop of Run would not end.
            if (!m_killWaitOver) {
                add(Due::Kill, After(m_stateSince, m_options.killTimeout));
            }
            break;
        default:
            break;
    }
    if (IsWatching()) {
        // Either a pong is awaited or the next ping is planned, not both, so at most one ping is
        // unanswered. With no client neither applies, but the activity timeout goes on and catches
        // a process that dropped its connection and does not come back.
        if (m_pingSentAt) {
            add(Due::Pong, After(*m_pingSentAt, m_timeouts.pong));
        } else if (m_client) {
            add(Due::Ping, After(m_lastPingAt, kPingIntervalMs));
        }
        add(Due::Activity, After(m_activityAt, m_timeouts.activity));
    }
    const bool limited = m_residentLimit || m_swapLimit || m_virtualLimit;
    // Connecting is included because the child already uses memory before it registers.
    if (limited && (IsWatching() || m_state == State::Connecting)) {
        add(Due::Memory, After(m_memoryCheckedAt, kMemoryCheckIntervalMs));
    }
    return deadlines;
}

// Each case must move or remove its own deadline, by a new state, a new time or an erased entry;
// otherwise Run would find it due again at once.
void Server::OnDue(const Deadline& deadline, SteadyTime now) {
    switch (deadline.due) {
        case Due::Register:
            Trace(m_tracer.get(), ozu::eTraceWarning, RegisterTimeoutExpired());
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(deadline.pending));
            break;
        case Due::Connect:
            Hang(ConnectTimeoutExpired());
            break;
        case Due::Startup:
            Hang(StartupTimeoutExpired());
            break;
        case Due::Pong:
            Hang(PongTimeoutExpired());
            break;
        case Due::Activity:
            // With a number known, it has stopped changing; without one, none has come since the
            // registration.
            Hang(m_activityNumber ? ActivityNumberTimeoutExpired() : ActivityTimeoutExpired());
            break;
        case Due::Ping:
            SendPing();
            break;
        case Due::Memory:
            // Set before the check, so that a failed reading also waits a full interval.
            m_memoryCheckedAt = now;
            CheckMemory();
            break;
        case Due::Shutdown:
            // A stop was asked for by signal, while a shutdown the client announced has no signal
            // to name.
            Trace(m_tracer.get(), ozu::eTraceWarning, SignalTimeoutExpired(),
                  m_mode == Mode::Stopping ? SignalName(m_options.shutdownSignal) : std::string("SHUTDOWN"));
            Kill();
            break;
        case Due::Headshot:
            Trace(m_tracer.get(), ozu::eTraceWarning, SignalTimeoutExpired(),
                  SignalName(m_options.headshotSignal));
            Kill();
            break;
        case Due::Kill:
            OnKillTimeout();
            break;
    }
}

void Server::OnSignals() {
    signalfd_siginfo info{};
    while (::read(m_signals.Get(), &info, sizeof info) == sizeof info) {
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGCHLD) {
            // Pending SIGCHLDs merge into one, so one of them can stand for several ended
            // children; ReapChildren therefore loops.
            ReapChildren();
            continue;
        }
        Trace(m_tracer.get(), ozu::eTraceInfo, ProcessingSignal(), SignalName(signal));
        if (signal == SIGTERM || signal == SIGINT) {
            Stop();
        }
    }
    // A SIGCHLD that came while the children were being reaped is covered by reaping once more.
    ReapChildren();
}

// Asks the child to end and returns; the exit follows from OnChildEnded. Further stop signals are
// ignored.
void Server::Stop() {
    if (m_mode == Mode::Stopping) {
        return;
    }
    Trace(m_tracer.get(), ozu::eTraceInfo, StoppingServer());
    Trace(m_tracer.get(), ozu::eTraceInfo, ModeChanged(), "SERVING", "STOPPING");
    m_mode = Mode::Stopping;
    switch (m_state) {
        case State::None:
            // No child is left to wait for.
            Finish(0);
            break;
        case State::Connecting:
        case State::Starting:
        case State::Running:
            Signal(m_pid, m_options.shutdownSignal);
            AwaitShutdown(m_timeouts.shutdown);
            break;
        default:
            // The mode has changed all the same, so the child's end now finishes the server with 0
            // instead of a restart.
            break;  // on its way out already
    }
}

// The wait is stored because Deadlines reads it later. With the timeout off, the server waits for
// as long as the child takes.
void Server::AwaitShutdown(std::int64_t timeout) {
    m_shutdownWait = timeout;
    Trace(m_tracer.get(), ozu::eTraceInfo, SignalTimeout(),
          m_mode == Mode::Stopping ? SignalName(m_options.shutdownSignal) : std::string("SHUTDOWN"),
          TimeoutText(timeout));
    ChangeState(State::ShuttingDown);
}

// Collects every ended child without blocking, so that none stays a zombie, but only the watched
// one has consequences. OnChildEnded may start a new child here, and if that ends at once, this
// same loop collects it.
void Server::ReapChildren() {
    for (;;) {
        int status = 0;
        pid_t ended = -1;
        if (m_system->WaitPid(-1, ended, &status, WNOHANG) || ended <= 0) {
            return;
        }
        if (ended == m_pid) {
            OnChildEnded(status);
        }
    }
}

// Forgets the dead process, then decides in a fixed order: a start that was still undecided fails,
// a requested or announced end finishes with 0, a spent allowance finishes with 1, and anything
// else restarts. A hung child that was killed arrives here too, which is how a hang becomes a
// restart.
void Server::OnChildEnded(int status) {
    std::string ending = "it ended";
    if (WIFEXITED(status)) {
        Trace(m_tracer.get(), ozu::eTraceInfo, ExitedWithCode(), WEXITSTATUS(status));
        ending = watchdog::Format(ExitedWithCode(), WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        Trace(m_tracer.get(), ozu::eTraceWarning, AbortedBySignal(), SignalName(WTERMSIG(status)));
        ending = watchdog::Format(AbortedBySignal(), SignalName(WTERMSIG(status)));
    }
    // Done before any restart, so that the last lines of the old child are traced ahead of the new
    // one's.
    DrainOutput();
    m_pid = -1;
    m_client.reset();
    m_pingSentAt.reset();
    ChangeState(State::None);
    // Still set means that no successful start-up message was accepted. A stop during start-up is
    // reported as a failed start too, yet the server itself then exits with 0.
    if (m_startReport) {
        // A service that never came up is a failed start, not one to start again.
        ReportStart(1, ending + " before its start-up was over");
        Finish(m_mode == Mode::Stopping ? 0 : 1);
        return;
    }
    if (m_mode == Mode::Stopping || m_shutdownAnnounced) {
        Finish(0);
        return;
    }
    // With 5 restarts allowed and each start working at the first try, the sixth end of the child
    // finishes the server.
    if (m_restarts >= m_options.restarts) {
        Trace(m_tracer.get(), ozu::eTraceError, TooManyStartupAttempts(), m_options.restarts);
        Finish(1);
        return;
    }
    ++m_restarts;
    Trace(m_tracer.get(), ozu::eTraceWarning, RestartingApplication(), m_restarts);
    if (!StartCommand()) {
        Trace(m_tracer.get(), ozu::eTraceError, TooManyStartupAttempts(), m_options.restarts);
        Finish(1);
    }
}

void Server::Accept() {
    auto connection = std::make_shared<watchdog::Connection>(m_tracer.get(), m_system, -1);
    if (!connection->Accept(m_listener)) {
        return;
    }
    // Tested after accepting, so that the surplus connection leaves the queue and is closed on
    // return; left in the queue, it would wake poll again and again.
    if (m_pending.size() >= kMaxPendingConnections) {
        Trace(m_tracer.get(), ozu::eTraceWarning, TooManyClientConnections());
        return;
    }
    ucred peer{};
    if (const std::error_code error =
            watchdog::GetPeerCredentials(*m_system, connection->GetSocket(), peer)) {
        Trace(m_tracer.get(), ozu::eTraceError, CannotGetClientPid(), error.message());
        return;
    }
    Trace(m_tracer.get(), ozu::eTraceInfo, ClientPid(), peer.pid);
    // The server speaks first; the peer's REGISTER is expected only after this greeting.
    Message hello = watchdog::MakeMessage(
        MessageType::HELLO,
        {{watchdog::HELLO_VERSION, watchdog::kProtocolVersion}, {watchdog::HELLO_SUBVERSION, 0}});
    SteadyTime sentAt;
    if (!connection->Send(hello, sentAt)) {
        return;
    }
    // The time stored here starts the register timeout, and the credentials are kept for
    // OnRegister to check.
    m_pending.push_back({std::move(connection), m_system->Now(), peer});
}

// A waiting connection gets one message. Whatever it holds, the entry is erased afterwards; an
// accepted connection has by then been moved to m_client.
void Server::OnPendingReadable(std::size_t index, short events) {
    Pending& pending = m_pending[index];
    Message message;
    SteadyTime at;
    switch (pending.connection->Receive(message, at)) {
        case watchdog::ReceiveResult::RECEIVED:
            OnRegister(pending, message);
            break;
        case watchdog::ReceiveResult::NOTHING:
            // Run calls this only with some event set, so nothing to read in spite of such an
            // event means that the peer closed its end.
            if ((events & (POLLHUP | POLLERR | POLLIN)) == 0) {
                return;  // still waiting
            }
            break;  // the peer has gone
        case watchdog::ReceiveResult::FAILED:
            Trace(m_tracer.get(), ozu::eTraceError, ProtocolError());
            break;
    }
    m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(index));
}

void Server::Refuse(Pending& pending, RegisterError error) {
    Message result = watchdog::MakeMessage(
        MessageType::REGISTER_RESULT,
        {{watchdog::REGISTER_RESULT_ERROR, error}, {watchdog::REGISTER_RESULT_ID, watchdog::kNoId}});
    // The result is ignored because the caller drops the connection either way.
    SteadyTime at;
    (void)pending.connection->Send(result, at);
}

// Checks the message, then the sender, then whether the place is free, and only then takes over
// the timeouts. The reference points into m_pending, so nothing here may add to or erase from that
// list.
void Server::OnRegister(Pending& pending, const Message& message) {
    if (watchdog::TypeOf(message) != MessageType::REGISTER) {
        Trace(m_tracer.get(), ozu::eTraceError, ProtocolError());
        return;
    }
    const std::uint32_t parent = message.params[watchdog::REGISTER_PARENT];
    if (parent != watchdog::kNoId) {
        Trace(m_tracer.get(), ozu::eTraceError, UnexpectedParent(), parent);
        Refuse(pending, kUnexpectedParent);
        return;
    }
    const bool watched = m_state == State::Connecting || IsWatching();
    // Only the child itself, running as root, may register: another process could otherwise answer
    // pings for it and hide a hang.
    if (!watched || pending.peer.pid != m_pid || pending.peer.uid != 0) {
        Trace(m_tracer.get(), ozu::eTraceError, kRegistrationRefused, pending.peer.pid, pending.peer.uid,
              m_pid);
        Refuse(pending, kNotTheWatchedProcess);
        return;
    }
    if (m_client) {
        Trace(m_tracer.get(), ozu::eTraceError, ClientAlreadyConnected(), pending.peer.pid);
        Refuse(pending, kAlreadyRegistered);
        return;
    }

    const SteadyTime now = m_system->Now();
    m_timeouts.pong = FromWire(message.params[watchdog::REGISTER_PONG_TIMEOUT], m_options.pongTimeout);
    m_timeouts.activity =
        FromWire(message.params[watchdog::REGISTER_ACTIVITY_TIMEOUT], m_options.activityTimeout);
    m_timeouts.shutdown =
        FromWire(message.params[watchdog::REGISTER_SHUTDOWN_TIMEOUT], m_options.shutdownTimeout);
    m_timeouts.startup =
        FromWire(message.params[watchdog::REGISTER_STARTUP_TIMEOUT], m_options.startupTimeout);
    m_headshotNeeded = message.params[watchdog::REGISTER_IS_HEADSHOT_NEEDED] != 0;
    Trace(m_tracer.get(), ozu::eTraceInfo, PongTimeout(), TimeoutText(m_timeouts.pong));
    Trace(m_tracer.get(), ozu::eTraceInfo, ActivityTimeout(), TimeoutText(m_timeouts.activity));
    Trace(m_tracer.get(), ozu::eTraceInfo, StartupTimeout(), TimeoutText(m_timeouts.startup));
    Trace(m_tracer.get(), ozu::eTraceInfo, PingInterval(), watchdog::FormatDuration(kPingIntervalMs));

    Message result = watchdog::MakeMessage(
        MessageType::REGISTER_RESULT,
        {{watchdog::REGISTER_RESULT_ERROR, kRegistered}, {watchdog::REGISTER_RESULT_ID, ++m_lastClientId}});
    SteadyTime at;
    // If the answer cannot be sent, the state stays as it is and its deadline runs on.
    if (!pending.connection->Send(result, at)) {
        return;
    }
    m_client = std::move(pending.connection);
    m_activityNumber.reset();
    m_activityAt = now;
    m_pingSentAt.reset();
    // Puts the last ping one full interval back, so that the first one is due at once.
    m_lastPingAt = now - std::chrono::milliseconds(kPingIntervalMs);
    // A client that comes back later keeps the state it had; only the first registration begins
    // the start-up.
    if (m_state == State::Connecting) {
        m_registeredAt = now;
        ChangeState(State::Starting);
    }
}

// Reads until no whole message is left. Losing the client here does not end or signal the child,
// which may connect and register again.
void Server::OnClientReadable(short events) {
    bool received = false;
    for (;;) {
        Message message;
        SteadyTime at;
        const watchdog::ReceiveResult result = m_client->Receive(message, at);
        if (result == watchdog::ReceiveResult::RECEIVED) {
            received = true;
            OnClientMessage(message);
            // Handling a message can drop the client, when an answer cannot be sent; the next
            // Receive would then use a null pointer.
            if (!m_client) {
                return;
            }
            continue;
        }
        // Nothing to read where poll saw something: the client has closed its end.
        const bool closed =
            (events & (POLLHUP | POLLERR)) != 0 || (result == watchdog::ReceiveResult::NOTHING && !received);
        if (closed) {
            m_client.reset();
            m_pingSentAt.reset();
        }
        return;
    }
}

// Only a changed number counts as activity. After 7, 7, 8 the clock was set at the first 7 and at
// the 8, so a process that still answers pings but makes no progress runs into the activity
// timeout. The first number after a registration counts, since the optional is empty.
void Server::NoteActivity(std::uint32_t number) {
    if (m_activityNumber != number) {
        m_activityNumber = number;
        m_activityAt = m_system->Now();
    }
}

void Server::OnClientMessage(const Message& message) {
    const auto& p = message.params;
    switch (watchdog::TypeOf(message)) {
        case MessageType::PONG:
            m_pingSentAt.reset();
            NoteActivity(p[watchdog::PONG_ACTIVITY_NUMBER]);
            break;
        case MessageType::SUCCESSFULL_STARTUP:
            NoteActivity(p[watchdog::SUCCESSFULL_STARTUP_ACTIVITY_NUM]);
            // A repeated message, or one that comes during a shutdown, must not bring the state
            // back to Running.
            if (m_state == State::Starting) {
                Trace(m_tracer.get(), ozu::eTraceInfo, ClientStarted());
                ChangeState(State::Running);
                ReportStart(0);
            }
            break;
        case MessageType::SET_TIMEOUTS:
            // A default value here means the server's option, not what the client registered with.
            // The shutdown timeout and the need for a headshot are not changed by this message.
            m_timeouts.pong = FromWire(p[watchdog::SET_TIMEOUTS_PONG_TIMEOUT], m_options.pongTimeout);
            m_timeouts.activity =
                FromWire(p[watchdog::SET_TIMEOUTS_ACTIVITY_TIMEOUT], m_options.activityTimeout);
            m_timeouts.startup =
                FromWire(p[watchdog::SET_TIMEOUTS_STARTUP_TIMEOUT], m_options.startupTimeout);
            NoteActivity(p[watchdog::SET_TIMEOUTS_ACTIVITY_NUMBER]);
            Trace(m_tracer.get(), ozu::eTraceInfo, PongTimeout(), TimeoutText(m_timeouts.pong));
            Trace(m_tracer.get(), ozu::eTraceInfo, ActivityTimeout(), TimeoutText(m_timeouts.activity));
            Trace(m_tracer.get(), ozu::eTraceInfo, StartupTimeout(), TimeoutText(m_timeouts.startup));
            break;
        case MessageType::SHUTDOWN:
            Trace(m_tracer.get(), ozu::eTraceInfo, ShuttingDown());
            // From now on the child's end counts as intended, and OnChildEnded finishes with 0
            // instead of restarting.
            m_shutdownAnnounced = true;
            if (IsWatching() || m_state == State::Connecting) {
                // Here the default is the registered value: after registering with 30000, a
                // SHUTDOWN that leaves the timeout open waits 30000 ms.
                AwaitShutdown(FromWire(p[watchdog::SHUTDOWN_TIMEOUT], m_timeouts.shutdown));
            }
            break;
        // OnRegister refuses every registration that names a parent, so there is no registered
        // child to kill.
        case MessageType::KILL_CHILD:
            (void)SendToClient(watchdog::MakeMessage(MessageType::KILL_CHILD_RESULT,
                                                     {{watchdog::KILL_CHILD_RESULT_ERROR, kNoSuchChild}}));
            break;
        // A second REGISTER is refused, but the existing registration stays in force.
        case MessageType::REGISTER:
            (void)SendToClient(watchdog::MakeMessage(MessageType::REGISTER_RESULT,
                                                     {{watchdog::REGISTER_RESULT_ERROR, kAlreadyRegistered},
                                                      {watchdog::REGISTER_RESULT_ID, watchdog::kNoId}}));
            break;
        default:
            Trace(m_tracer.get(), ozu::eTraceWarning, MessageIgnored(),
                  watchdog::MessageTypeName(message.type));
            break;
    }
}

// A failed send drops the client, so callers must test m_client before using it again. The awaited
// pong is cleared with it, so that a lost connection alone is not taken for a hang.
bool Server::SendToClient(Message message) {
    SteadyTime at;
    if (m_client && m_client->Send(message, at)) {
        return true;
    }
    m_client.reset();
    m_pingSentAt.reset();
    return false;
}

void Server::SendPing() {
    const SteadyTime now = m_system->Now();
    // Set whether or not the send works, so that the next ping is a full interval away.
    m_lastPingAt = now;
    if (SendToClient(watchdog::MakeMessage(MessageType::PING))) {
        m_pingSentAt = now;
    }
}

// Reads until the pipe is empty and traces whole lines; an unfinished one stays in m_outputLine
// for the next call.
void Server::DrainOutput() {
    char chunk[4096];
    for (;;) {
        const ssize_t length = ::read(m_output.read.Get(), chunk, sizeof chunk);
        if (length <= 0) {
            break;
        }
        m_outputLine.append(chunk, static_cast<std::size_t>(length));
        // 5000 bytes without a line end give one piece of 4096 and leave 904 waiting. At a line
        // end the text before it is traced and the line end itself erased as well, hence cut + 1.
        for (std::size_t end;
             (end = m_outputLine.find('\n')) != std::string::npos || m_outputLine.size() >= kMaxOutputLine;) {
            const std::size_t cut = end != std::string::npos ? end : kMaxOutputLine;
            Trace(m_tracer.get(), ozu::eTraceInfo, kChildOutput, m_outputLine.substr(0, cut));
            m_outputLine.erase(0, end != std::string::npos ? cut + 1 : cut);
        }
    }
}

// A failed reading is no reason to act, since the process may just have ended; the next check
// follows after the interval.
void Server::CheckMemory() {
    ProcessMemory used;
    if (ReadProcessMemory(*m_system, m_pid, used)) {
        Trace(m_tracer.get(), ozu::eTraceDebug, CannotGetProcessMemory(), m_pid);
        return;
    }
    // A limit that is not set is passed over, and usage exactly at a limit is still allowed.
    if ((m_residentLimit && used.resident > *m_residentLimit) || (m_swapLimit && used.swap > *m_swapLimit) ||
        (m_virtualLimit && used.virtualSize > *m_virtualLimit)) {
        Trace(m_tracer.get(), ozu::eTraceError, MemoryUsageExceeded(), m_pid, used.resident, used.swap,
              used.virtualSize);
        Hang(MemoryExceeded());
    }
}

// Gives the child the headshot signal and time to end before OnDue kills it. A client that
// registered without the need for a headshot is killed at once.
void Server::Hang(std::string_view reason) {
    Trace(m_tracer.get(), ozu::eTraceError, reason);
    if (!m_headshotNeeded) {
        Kill();
        return;
    }
    Signal(m_pid, m_options.headshotSignal);
    Trace(m_tracer.get(), ozu::eTraceInfo, SignalTimeout(), SignalName(m_options.headshotSignal),
          TimeoutText(m_options.headshotTimeout));
    ChangeState(State::Headshot);
}

// Needs a child: with m_pid at -1 the negated target would be process 1. For child 500 the first
// target is -500, the group it leads, and 500 alone if that fails. The state changes even if both
// fail, so that the kill timeout still runs.
void Server::Kill() {
    // The whole group: whatever the child started goes with it.
    if (!Signal(-m_pid, SIGKILL)) {
        Signal(m_pid, SIGKILL);
    }
    Trace(m_tracer.get(), ozu::eTraceInfo, SignalTimeout(), SignalName(SIGKILL),
          TimeoutText(m_options.killTimeout));
    ChangeState(State::Killed);
}

// With no action chosen, the server goes on waiting, and the child's end is still handled if it
// comes.
void Server::OnKillTimeout() {
    Trace(m_tracer.get(), ozu::eTraceError, SignalTimeoutExpired(), SignalName(SIGKILL));
    m_killWaitOver = true;
    switch (m_options.failedKill) {
        case FailedKillAction::None:
            break;
        case FailedKillAction::Exit:
            Finish(1);
            break;
        case FailedKillAction::Reboot:
            ::sync();
            // This call does not write out cached data itself, hence the sync before it. It
            // returns only on failure, as without the needed privilege.
            if (::reboot(RB_AUTOBOOT) != 0) {
                Trace(m_tracer.get(), ozu::eTraceError, SyscallFailedWithReason(), "reboot",
                      std::strerror(errno));
                Finish(1);
            }
            break;
    }
}

// A negative target means a process group. True means only that the signal was sent; the child's
// end is learned from SIGCHLD.
bool Server::Signal(pid_t target, int signal) {
    const std::string name = SignalName(signal);
    Trace(m_tracer.get(), ozu::eTraceInfo, SendingSignal(), name);
    if (const std::error_code error = m_system->Kill(target, signal)) {
        Trace(m_tracer.get(), ozu::eTraceError, CannotSendSignal(), name, error.message());
        return false;
    }
    Trace(m_tracer.get(), ozu::eTraceInfo, SignalSent(), name);
    return true;
}

}  // namespace wdserver
