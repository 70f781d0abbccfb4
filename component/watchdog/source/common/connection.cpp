/*
 * Carries fixed-size, checksummed messages over a Unix stream socket. A Connection gets its
 * descriptor from the constructor, Connect, Listen or Accept, owns it from then on and gives it up
 * in Close, which the destructor also calls. The sockets are switched to non-blocking mode, and
 * Receive and Send poll whenever a message is only partly through. Bytes of an unfinished incoming
 * message are kept in the object between calls, so a message may be put together over several
 * Receive calls.
 */
#include "component/watchdog/source/common/connection.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "component/watchdog/source/common/exception.h"
#include "component/watchdog/source/common/texts.h"

namespace watchdog {
namespace {

using namespace texts;

constexpr int kListenBacklog = 5;

// Checked before MakeUnixAddress, which would silently cut a longer path and so name a different
// socket.
bool IsValidAddress(const std::string& address) noexcept {
    return !address.empty() && address.size() <= kMaxAddressLength;
}

const sockaddr* AsSockaddr(const sockaddr_un& address) noexcept {
    return reinterpret_cast<const sockaddr*>(&address);
}

[[noreturn]] void ThrowSystemError(std::error_code error, std::string_view text) {
    WATCHDOG_THROW(SystemError(error, Format(text, error.message())));
}

}  // namespace

// Zeroing the whole structure first ends a shorter path with a null byte and leaves no stray bytes
// behind it.
sockaddr_un MakeUnixAddress(const std::string& address) noexcept {
    sockaddr_un result;
    std::memset(&result, 0, sizeof result);
    result.sun_family = AF_UNIX;
    std::memcpy(result.sun_path, address.data(), std::min(address.size(), kMaxAddressLength));
    return result;
}

Connection::Connection(ozu::ITracer* tracer, ISystemPtr system, int socket)
    : Traceable(tracer), m_socket(socket), m_system(std::move(system)) {}

Connection::~Connection() {
    Close();
}

std::string Connection::TraceName() const {
    return Format("connection {socket:%1%}", m_socket);
}

// Does nothing on a closed connection, so an explicit Close followed by the destructor is fine.
// The descriptor is forgotten even when closing it reports an error.
void Connection::Close() {
    if (!IsOpened()) {
        return;
    }
    (void)m_system->Close(m_socket);
    // Traced before m_socket is reset, so that TraceName still shows the descriptor being closed.
    Trace(ozu::eTraceDebug, ConnectionClosed());
    m_socket = -1;
    // Bytes left from this stream must not become the start of a message on the next one.
    DropPartial();
}

void Connection::NotifyListener() {
    // The locked pointer keeps the listener alive for the length of the callback. A listener that
    // is already gone is skipped.
    if (const std::shared_ptr<IConnectionListener> listener = m_listener.lock()) {
        listener->OnConnectionNotified();
    }
}

void Connection::SetListener(std::weak_ptr<IConnectionListener> listener) {
    m_listener = std::move(listener);
}

// Reports failure by returning false, where Listen throws. After a failure past the socket call
// the object still holds the descriptor, so it has to be closed before another Connect.
bool Connection::Connect(const std::string& address) {
    if (IsOpened()) {
        Trace(ozu::eTraceError, ConnectionAlreadyOpened());
        return false;
    }
    if (!IsValidAddress(address)) {
        TraceText(ozu::eTraceError, WrongSocketAddress(), address);
        return false;
    }
    int fd = -1;
    if (const std::error_code error = m_system->Socket(AF_UNIX, SOCK_STREAM, 0, fd)) {
        TraceText(ozu::eTraceError, CannotCreateSocket(), error.message());
        return false;
    }
    // Stored at once, so that the destructor closes the descriptor on each of the failure paths
    // below.
    m_socket = fd;
    Trace(ozu::eTraceDebug, ConnectionOpened());
    const sockaddr_un peer = MakeUnixAddress(address);
    if (const std::error_code error = m_system->Connect(m_socket, AsSockaddr(peer), sizeof peer)) {
        TraceText(ozu::eTraceError, CannotConnectToPeer(), error.message());
        return false;
    }
    // Set only after connecting, so that the connect itself may block and its result is final when
    // it returns.
    if (const std::error_code error = m_system->AddStatusFlags(m_socket, O_NONBLOCK)) {
        TraceText(ozu::eTraceError, CannotSetNonBlocking(), error.message());
        return false;
    }
    TraceText(ozu::eTraceInfo, ConnectedTo(), address);
    return true;
}

void Connection::Listen(const std::string& address) {
    if (IsOpened()) {
        WATCHDOG_THROW(Exception(std::string(ConnectionAlreadyOpened())));
    }
    if (!IsValidAddress(address)) {
        WATCHDOG_THROW(Format(WrongSocketAddress(), address));
    }
    int fd = -1;
    if (const std::error_code error = m_system->Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd)) {
        ThrowSystemError(error, CannotCreateSocket());
    }
    m_socket = fd;
    Trace(ozu::eTraceDebug, ConnectionOpened());
    const int reuse = 1;
    if (const std::error_code error =
            m_system->SetSockOpt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse)) {
        ThrowSystemError(error, CannotSetReuseAddress());
    }
    const sockaddr_un local = MakeUnixAddress(address);
    // Binding creates the path in the file system and fails if something already exists there, so
    // the path has to be free before the call.
    if (const std::error_code error = m_system->Bind(m_socket, AsSockaddr(local), sizeof local)) {
        ThrowSystemError(error, CannotBindSocket());
    }
    if (const std::error_code error = m_system->Listen(m_socket, kListenBacklog)) {
        ThrowSystemError(error, CannotListenSocket());
    }
    TraceText(ozu::eTraceInfo, ListeningTo(), address);
    // Without this, Accept would block when no client is waiting; with it, the call fails at once
    // and Accept returns false.
    if (const std::error_code error = m_system->AddStatusFlags(m_socket, O_NONBLOCK)) {
        ThrowSystemError(error, CannotSetNonBlocking());
    }
}

// Misuse, such as an open target or a closed listener, throws; a failing system call only returns
// false. This object takes the new descriptor and the listening connection stays as it was.
bool Connection::Accept(const IConnectionPtr& listening) {
    if (IsOpened()) {
        WATCHDOG_THROW(Exception(std::string(ConnectionAlreadyOpened())));
    }
    if (listening == nullptr || !listening->IsOpened()) {
        WATCHDOG_THROW(Exception(std::string(ConnectionNotOpened())));
    }
    // Room for the family and the start of a path; the peer's address is not used.
    std::byte address[16];
    // Tells the kernel how much room there is, so that a longer peer address is cut to the 16
    // bytes and does not overrun them.
    socklen_t length = sizeof address;
    int fd = -1;
    if (const std::error_code error =
            m_system->Accept(listening->GetSocket(), reinterpret_cast<sockaddr*>(address), &length, fd)) {
        TraceText(ozu::eTraceError, CannotAcceptConnection(), error.message());
        return false;
    }
    m_socket = fd;
    Trace(ozu::eTraceInfo, ConnectionAccepted());
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it has to
    // be set again.
    if (const std::error_code error = m_system->AddStatusFlags(m_socket, O_NONBLOCK)) {
        TraceText(ozu::eTraceError, CannotSetNonBlocking(), error.message());
        return false;
    }
    return true;
}

// pid is written only on success. Asking an unopened connection throws, while a failed lookup
// comes back as the error code.
std::error_code Connection::GetPeerProcessId(pid_t& pid) const {
    if (!IsOpened()) {
        WATCHDOG_THROW(Exception(std::string(ConnectionNotOpened())));
    }
    ucred credentials{};
    if (const std::error_code error = GetPeerCredentials(*m_system, m_socket, credentials)) {
        TraceText(ozu::eTraceError, CannotGetPeerProcessId(), error.message());
        return error;
    }
    pid = credentials.pid;
    TraceText(ozu::eTraceDebug, PeerProcessId(), pid);
    return {};
}

// Leaves ready at 0 when the time runs out without the event, which callers have to check apart
// from the error. Each call waits up to the full kMessageTimeoutMs, whatever time the caller has
// already used.
std::error_code Connection::WaitFor(short events, std::size_t& ready) {
    pollfd entry{m_socket, events, 0};
    return m_system->Poll(&entry, 1, kMessageTimeoutMs, ready);
}

// message and receivedAt can be relied on only after RECEIVED; the time is taken once the whole
// message is in.
ReceiveResult Connection::Receive(Message& message, SteadyTime& receivedAt) {
    const ReceiveResult result = ReceiveWhole(message);
    if (result == ReceiveResult::RECEIVED) {
        receivedAt = m_system->Now();
        TraceText(ozu::eTraceInfo, MessageIn(), Dumped{message}, ClockTime{receivedAt});
    } else if (result == ReceiveResult::FAILED) {
        Trace(ozu::eTraceError, CannotReceiveMessage());
    }
    return result;
}

// Returns NOTHING without waiting when no byte of a message is there, but once a message has begun
// it waits for the rest. With 10 bytes held, the next read goes to offset 10 and asks for
// kMessageSize - 10, so it never takes bytes of the message that follows.
ReceiveResult Connection::ReceiveWhole(Message& message) {
    if (!IsOpened()) {
        Trace(ozu::eTraceError, ConnectionNotOpened());
        return ReceiveResult::FAILED;
    }
    const SteadyTime start = m_system->Now();
    for (;;) {
        std::size_t count = 0;
        const std::error_code error = m_system->Receive(m_socket, m_partial.data() + m_partialSize,
                                                        kMessageSize - m_partialSize, count);
        if (!error) {
            if (count == 0) {
                if (m_partialSize == 0) {
                    return ReceiveResult::NOTHING;
                }
                // The peer ended the stream inside a message, which can then never be completed.
                DropPartial();
                TraceText(ozu::eTraceError, ReceiveFailed(),
                          std::make_error_code(std::errc::connection_reset).message());
                return ReceiveResult::FAILED;
            }
            m_partialSize += count;
            if (m_partialSize == kMessageSize) {
                std::memcpy(&message, m_partial.data(), kMessageSize);
                // Emptied before the checksum is judged, so a damaged message is discarded and the
                // next read starts on a new one.
                DropPartial();
                if (!HasValidChecksum(message)) {
                    Trace(ozu::eTraceError, ChecksumError());
                    return ReceiveResult::FAILED;
                }
                return ReceiveResult::RECEIVED;
            }
        } else if (!IsWouldBlock(error)) {
            DropPartial();
            TraceText(ozu::eTraceError, ReceiveFailed(), error.message());
            return ReceiveResult::FAILED;
        } else if (m_partialSize == 0) {
            return ReceiveResult::NOTHING;
        }

        // The rest of the message. Should it not come in time, the bytes so far stay for the next
        // receive: only the end or a failure of the stream itself drops them.
        std::size_t ready = 0;
        if (const std::error_code pollError = WaitFor(POLLIN, ready)) {
            TraceText(ozu::eTraceError, SocketPollFailed(), pollError.message());
            return ReceiveResult::FAILED;
        }
        // The elapsed time counts even when poll reports data; otherwise a peer sending one byte
        // at a time could hold the caller indefinitely. The check comes after a poll of full
        // length, so a message in pieces can take nearly twice kMessageTimeoutMs.
        if (ready == 0 || IsExpired(start, m_system->Now(), kMessageTimeoutMs)) {
            Trace(ozu::eTraceError, ReceiveTimeout());
            return ReceiveResult::FAILED;
        }
    }
}

// The message is not const because its checksum is filled in here. sentAt is written only on
// success.
bool Connection::Send(Message& message, SteadyTime& sentAt) {
    if (!SendWhole(message)) {
        TraceText(ozu::eTraceError, CannotSendMessage(), Dumped{message});
        return false;
    }
    sentAt = m_system->Now();
    TraceText(ozu::eTraceInfo, MessageOut(), Dumped{message}, ClockTime{sentAt});
    return true;
}

bool Connection::SendWhole(Message& message) {
    if (!IsOpened()) {
        Trace(ozu::eTraceError, ConnectionNotOpened());
        return false;
    }
    const SteadyTime start = m_system->Now();
    // Has to come after the last change to the other fields, since the receiver checks the message
    // against this value.
    message.checksum = CalculateChecksum(message);
    const auto* bytes = reinterpret_cast<const std::byte*>(&message);
    std::size_t sent = 0;
    for (;;) {
        std::size_t count = 0;
        const std::error_code error = m_system->Send(m_socket, bytes + sent, kMessageSize - sent, count);
        if (!error) {
            // A stream socket may accept only part of the data. If 20 bytes went out, the next
            // round starts at byte 20 and sends the remaining kMessageSize - 20.
            sent += count;
            TraceText(ozu::eTracePrint, SentBytes(), count, kMessageSize);
        } else if (!IsWouldBlock(error)) {
            TraceText(ozu::eTraceError, SendFailed(), error.message());
            return false;
        }
        if (sent == kMessageSize) {
            return true;
        }
        // Reached after a short write or when the socket buffer is full; in both cases the loop
        // waits for room before it tries again.
        std::size_t ready = 0;
        if (const std::error_code pollError = WaitFor(POLLOUT, ready)) {
            TraceText(ozu::eTraceError, SocketPollFailed(), pollError.message());
            return false;
        }
        // As in ReceiveWhole, the limit covers the message as a whole, so slow progress alone does
        // not extend it.
        if (ready == 0 || IsExpired(start, m_system->Now(), kMessageTimeoutMs)) {
            Trace(ozu::eTraceError, SendTimeout());
            return false;
        }
    }
}

}  // namespace watchdog
