#pragma once
// wdserver::Server: the watchdog server's loop (doc/wdserver.md). It listens on the watchdog socket,
// starts the command it watches as its child, takes a registration only from that child running as
// root, pings it and watches its answers, its activity numbers, its start-up notice and its memory;
// a child that stops answering gets the headshot signal and then SIGKILL, and a child that ends
// without having announced its shutdown is started again, as often as the restarts allow. SIGTERM
// (or SIGINT) stops the child with the shutdown signal and then ends the server. The first start is
// reported once it is decided: started when the service has registered and sent its start-up notice;
// failed when it ends, hangs or is stopped before that, and then the server stops with it instead of
// starting it again.
//
// One thread: the one that calls Run. REQUIRES: the signals of ServerSignals blocked in every thread
// of the process, so that they reach the server through its signal descriptor.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "component/watchdog/source/common/connection.h"
#include "component/watchdog/source/common/message.h"
#include "component/watchdog/source/common/system.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "platform/wdserver/options.h"

namespace wdserver {

// The least time between two PINGs; a PING waits for its PONG before the next one goes.
inline constexpr std::int64_t kPingIntervalMs = 500;
// The most connections that may wait to register at once.
inline constexpr std::size_t kMaxPendingConnections = 8;

// REGISTER_RESULT_ERROR of a refused registration.
enum RegisterError : std::uint32_t {
    kRegistered = 0,
    kNotTheWatchedProcess = 1,  // another process than the server's child, or not running as root
    kAlreadyRegistered = 2,     // the child is registered over another connection
    kUnexpectedParent = 3,      // a parent id: the server watches no children of clients
};
// KILL_CHILD_RESULT_ERROR: no client has children here.
inline constexpr std::uint32_t kNoSuchChild = 1;

// SIGTERM, SIGINT, SIGCHLD and SIGHUP.
sigset_t ServerSignals();

class Server {
public:
    Server(ozu::ITracer* tracer, watchdog::ISystemPtr system, const Options& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on the socket, root's alone; a socket left by a server that was killed is replaced.
    // Throws std::runtime_error with the reason.
    void Listen();
    // How the first start went: 0 started, 1 failed, with the reason.
    using StartReporter = std::function<void(int code, const std::string& reason)>;

    // Starts the command for the first time. Throws std::runtime_error when it cannot be executed.
    void StartService();
    // Serves until the end and gives the exit status: 0 after a stop or after the child's own
    // shutdown, 1 when the first start failed, the restarts are used up or a process outlived its
    // SIGKILL with EXIT. `report` is called once, when the first start is decided.
    int Run(StartReporter report);

private:
    enum class State { None, Connecting, Starting, Running, ShuttingDown, Headshot, Killed };
    enum class Mode { Serving, Stopping };

    // Timeouts in milliseconds, watchdog::kNoDeadline when off.
    struct Timeouts {
        std::int64_t pong;
        std::int64_t activity;
        std::int64_t startup;
        std::int64_t shutdown;
    };

    struct Pending {
        watchdog::IConnectionPtr connection;
        watchdog::SteadyTime acceptedAt;
        ucred peer;
    };

    // What falls due, and when.
    enum class Due { Register, Connect, Startup, Pong, Activity, Ping, Memory, Shutdown, Headshot, Kill };
    struct Deadline {
        Due due;
        watchdog::SteadyTime at;
        std::size_t pending = 0;  // Register: which connection
    };
    std::vector<Deadline> Deadlines() const;
    void OnDue(const Deadline& deadline, watchdog::SteadyTime now);

    // Starts the command, and starts it again while it cannot be executed and restarts are left;
    // false when none are.
    bool StartCommand();
    void OnSignals();
    void ReapChildren();
    void OnChildEnded(int status);
    void Stop();
    void Accept();
    void OnPendingReadable(std::size_t index, short events);
    void OnRegister(Pending& pending, const watchdog::Message& message);
    void Refuse(Pending& pending, RegisterError error);
    void OnClientReadable(short events);
    void OnClientMessage(const watchdog::Message& message);
    void NoteActivity(std::uint32_t number);
    void SendPing();
    bool SendToClient(watchdog::Message message);
    void DrainOutput();
    void CheckMemory();
    // The child stopped answering: the headshot signal when it asked for one, else SIGKILL.
    void Hang(std::string_view reason);
    void Kill();
    void AwaitShutdown(std::int64_t timeout);
    void OnKillTimeout();
    bool Signal(pid_t target, int signal);
    void ChangeState(State state);
    // Tells whoever waits how the first start went, once.
    void ReportStart(int code, const std::string& reason = {});
    void Finish(int status);
    void RemoveSocket();
    bool IsWatching() const { return m_state == State::Starting || m_state == State::Running; }

    ozu::objptr_t<ozu::ITracer> m_tracer;
    watchdog::ISystemPtr m_system;
    const Options& m_options;
    Mode m_mode = Mode::Serving;
    std::optional<int> m_exitStatus;
    StartReporter m_startReport;          // until the first start is decided
    ozu::filesystem::UniqueFd m_signals;  // signal descriptor
    ozu::filesystem::PipeEnds m_output;   // the child's standard output and error
    std::string m_outputLine;
    watchdog::IConnectionPtr m_listener;
    std::optional<std::pair<dev_t, ino_t>> m_socketFile;  // the socket file this server made
    std::vector<Pending> m_pending;
    std::optional<std::uint64_t> m_residentLimit;
    std::optional<std::uint64_t> m_swapLimit;
    std::optional<std::uint64_t> m_virtualLimit;
    watchdog::SteadyTime m_memoryCheckedAt{};

    // The child.
    pid_t m_pid = -1;
    State m_state = State::None;
    watchdog::SteadyTime m_stateSince{};
    std::uint32_t m_restarts = 0;
    bool m_headshotNeeded = true;
    bool m_shutdownAnnounced = false;
    std::int64_t m_shutdownWait = 0;
    bool m_killWaitOver = false;
    // Its registration.
    watchdog::IConnectionPtr m_client;
    std::uint32_t m_lastClientId = 0;
    Timeouts m_timeouts{};
    watchdog::SteadyTime m_registeredAt{};
    std::optional<std::uint32_t> m_activityNumber;
    watchdog::SteadyTime m_activityAt{};
    std::optional<watchdog::SteadyTime> m_pingSentAt;  // a PING awaiting its PONG
    watchdog::SteadyTime m_lastPingAt{};
};

}  // namespace wdserver
