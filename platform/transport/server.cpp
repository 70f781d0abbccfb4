#include "platform/transport/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace platform::transport {

using ozu::filesystem::UniqueFd;

Server::Server(std::shared_ptr<const Services> services, const ozu::remoting::ORPCServerSettings& settings)
    : m_services(std::move(services)),
      m_path(settings.path.data(), settings.path.size()),
      m_callTimeoutMs(settings.callTimeoutMs == 0
                          ? kDefaultCallTimeoutMs
                          : static_cast<uint32_t>(std::min<uint64_t>(settings.callTimeoutMs, UINT32_MAX))) {}

Server::~Server() {
    Stop();
}

result_t Server::Start(ozu::remoting::IORPCServerCallback* callback, uint32_t flags) {
    if (callback == nullptr || flags != 0) {
        return ozu::eInvalidArgument;
    }
    if (m_listenFd.IsOpen()) {
        return ozu::eInvalidState;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.empty() || m_path.size() >= sizeof(address.sun_path) ||
        m_path.find('\0') != std::string::npos) {
        return ozu::eInvalidArgument;
    }
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsOpen()) {
        return ozu::ResultFromErrno(errno);
    }
    // Accepted sockets take the listener's credential passing: every byte a peer writes, before the
    // accept too, comes with its writer's pid, which must be the pid that connected.
    const int passCredentials = 1;
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd.Get(), 128) != 0 || ozu::filesystem::OpenPipe(m_wake, O_CLOEXEC) != 0) {
        return ozu::ResultFromErrno(errno);
    }
    m_listenFd = std::move(fd);
    m_callback = callback;
    try {
        for (size_t i = 0; i < kAcceptingThreads; ++i) {
            m_acceptors.emplace_back(&Server::AcceptLoop, this);
        }
    } catch (...) {
        const result_t result = ozu::ManageException(m_services->tracer.get(), "Cannot start accepting: ");
        Stop();
        return result;
    }
    return ozu::sOk;
}

result_t Server::Stop() {
    if (!m_listenFd.IsOpen()) {
        return ozu::sOk;
    }
    if (!m_acceptors.empty()) {
        // The byte stays in the pipe, so that every accepting thread sees it.
        const char stop = 1;
        (void)!::write(m_wake.write.Get(), &stop, 1);
        for (auto& acceptor : m_acceptors) {
            acceptor.join();
        }
        m_acceptors.clear();
    }
    m_listenFd.Reset();
    m_wake.read.Reset();
    m_wake.write.Reset();
    std::vector<ozu::objptr_t<Connection>> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
        connections.insert(connections.end(), std::make_move_iterator(m_closing.begin()),
                           std::make_move_iterator(m_closing.end()));
        m_closing.clear();
    }
    for (auto& connection : connections) {
        connection->Shutdown();
    }
    connections.clear();
    // No connection's work runs any more.
    m_workers->Stop();
    m_callback.reset();
    return ozu::sOk;
}

namespace {

// Waits of one accepting thread for a pending connection or the stop. Each thread has its own, in which
// the listener wakes one waiting thread a connection rather than all of them; the stop wakes them all.
class AcceptWait {
public:
    AcceptWait(int listenFd, int wakeFd) noexcept : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        epoll_event connection{EPOLLIN | EPOLLEXCLUSIVE, {.u32 = kConnection}};
        epoll_event stop{EPOLLIN, {.u32 = kStop}};
        if (m_epoll.IsOpen() && (::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, listenFd, &connection) != 0 ||
                                 ::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, wakeFd, &stop) != 0)) {
            m_epoll.Reset();
        }
        m_polled[0] = {listenFd, POLLIN, 0};
        m_polled[1] = {wakeFd, POLLIN, 0};
    }
    AcceptWait(const AcceptWait&) = delete;
    AcceptWait& operator=(const AcceptWait&) = delete;

    enum class Woken { Connection, Stop, Nothing, Failed };
    Woken Wait() noexcept {
        if (!m_epoll.IsOpen()) {
            // Without an epoll of its own the thread polls, and every thread wakes for a connection.
            if (::poll(m_polled, 2, -1) < 0) {
                return errno == EINTR ? Woken::Nothing : Woken::Failed;
            }
            return (m_polled[1].revents & POLLIN) != 0   ? Woken::Stop
                   : (m_polled[0].revents & POLLIN) != 0 ? Woken::Connection
                                                         : Woken::Nothing;
        }
        epoll_event events[2];
        const int ready = ::epoll_wait(m_epoll.Get(), events, 2, -1);
        if (ready < 0) {
            return errno == EINTR ? Woken::Nothing : Woken::Failed;
        }
        bool connection = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u32 == kStop) {
                return Woken::Stop;
            }
            connection = true;
        }
        return connection ? Woken::Connection : Woken::Nothing;
    }

private:
    static constexpr uint32_t kConnection = 0;
    static constexpr uint32_t kStop = 1;
    UniqueFd m_epoll;
    pollfd m_polled[2];
};

}  // namespace

void Server::AcceptLoop() {
    AcceptWait wait(m_listenFd.Get(), m_wake.read.Get());
    while (true) {
        const AcceptWait::Woken woken = wait.Wait();
        if (woken == AcceptWait::Woken::Failed || woken == AcceptWait::Woken::Stop) {
            break;
        }
        if (woken == AcceptWait::Woken::Nothing) {
            continue;
        }
        // The C library's accept, which an interposer of the process may replace: it admits the peer
        // and refuses it with -1. The listener does not block: another accepting thread may have taken
        // the connection that woke this one.
        UniqueFd fd(::accept(m_listenFd.Get(), nullptr, nullptr));
        if (!fd.IsOpen()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: wait a moment rather than spin on the pending connection.
                ::poll(nullptr, 0, 10);
            }
            continue;
        }
        ::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);
        ozu::objptr_t<Connection> connection;
        try {
            connection = Connection::Create(std::move(fd), Connection::Side::Server, m_services,
                                            m_callTimeoutMs, m_framePool, m_workers);
        } catch (...) {
            ozu::ManageException(m_services->tracer.get(), "Cannot serve a connection: ");
            continue;
        }
        if (OZU_FAILED(m_callback->OnEstablished(connection.get()))) {
            connection->Shutdown();
            continue;
        }
        ozu::objptr_t<ozu::remoting::IORPCServerCallback> callback = m_callback;
        // Runs once, on whichever thread found the connection closed; Stop shuts down every listed
        // connection, closed ones included, before the server goes, so no handler outlives it.
        connection->SetClosedHandler([this, callback](Connection& closed) {
            callback->OnClosed(&closed);
            Forget(closed);
        });
        {
            std::lock_guard lock(m_mutex);
            m_connections.push_back(connection);
        }
        connection->Start();
    }
}

void Server::Forget(Connection& closed) {
    // The last reference must not go on a thread of its connection, which then could not be waited
    // for: the closed connection stays listed until a later Forget or Stop, on another thread, finds
    // it finished.
    std::vector<ozu::objptr_t<Connection>> finished;  // shut down and released after the lock
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                        [&](const auto& connection) { return connection.get() == &closed; });
        if (found == m_connections.end()) {
            return;  // Stop has taken it
        }
        const auto done = std::partition(m_closing.begin(), m_closing.end(),
                                         [](const auto& connection) { return !connection->IsFinished(); });
        finished.assign(std::make_move_iterator(done), std::make_move_iterator(m_closing.end()));
        m_closing.erase(done, m_closing.end());
        m_closing.push_back(std::move(*found));
        m_connections.erase(found);
    }
    for (auto& connection : finished) {
        connection->Shutdown();
    }
}

}  // namespace platform::transport
