#pragma once
// watchdog::Connection: one end of a UNIX-domain stream socket that carries whole watchdog messages.
// A client connects to the server's socket; a server listens on one and accepts each peer into a
// fresh connection. The socket is non-blocking: a receive with nothing waiting returns at once, and a
// message that has begun to arrive or to leave must be complete within 100 ms. Every system call goes
// through watchdog::ISystem.
//
// No lock: one thread at a time calls a connection. Held through IConnectionPtr, so that it can
// outlive whoever made it. A closed connection is not opened again; make a new one.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

#include "component/watchdog/source/common/duration.h"
#include "component/watchdog/source/common/message.h"
#include "component/watchdog/source/common/system.h"
#include "component/watchdog/source/common/traceable.h"

namespace watchdog {

enum class ReceiveResult : int {
    NOTHING = 0,   // no data was waiting (also: the peer has closed its end)
    RECEIVED = 1,  // a whole message with a valid checksum is in the caller's buffer
    FAILED = 2,    // an error, a timeout or a bad checksum
};

// Whoever wants to hear of a connection (a server's loop, say); NotifyListener calls it.
class IConnectionListener {
public:
    virtual ~IConnectionListener() = default;
    virtual void OnConnectionNotified() = 0;
};

class IConnection;
using IConnectionPtr = std::shared_ptr<IConnection>;

class IConnection {
public:
    // Closes the socket.
    virtual ~IConnection() = default;

    virtual void Close() = 0;
    virtual void NotifyListener() = 0;
    virtual bool IsOpened() const = 0;
    // The descriptor, -1 when closed.
    virtual int GetSocket() const = 0;
    // One whole message into message; receivedAt is set when one was received.
    virtual ReceiveResult Receive(Message& message, SteadyTime& receivedAt) = 0;
    // Stores the checksum into message and sends it whole; sentAt is set when it was sent.
    virtual bool Send(Message& message, SteadyTime& sentAt) = 0;
    // True when connected and non-blocking. After a failure past the socket's creation the connection
    // stays open (and refuses to connect again) until Close.
    virtual bool Connect(const std::string& address) = 0;
    // Takes the next peer waiting on listening. Throws watchdog::Exception when this connection is
    // open or listening is not.
    virtual bool Accept(const IConnectionPtr& listening) = 0;
    // Binds the address and listens on it. Throws: watchdog::Exception when already open, the
    // formatted "Wrong socket address format" text (a std::string) for a bad address, SystemError for a
    // failed call. An existing socket file is not removed.
    virtual void Listen(const std::string& address) = 0;
    // The peer's process id. Throws watchdog::Exception when closed.
    virtual std::error_code GetPeerProcessId(pid_t& pid) const = 0;
    virtual void SetListener(std::weak_ptr<IConnectionListener> listener) = 0;
};

// The longest socket path: the path area of sockaddr_un keeps its terminating zero.
inline constexpr std::size_t kMaxAddressLength = sizeof(sockaddr_un::sun_path) - 1;
// A receive or send that has begun must end within this time.
inline constexpr int kMessageTimeoutMs = 100;

// AF_UNIX with the address at the start of a zero-filled path area. REQUIRES: 1 to kMaxAddressLength
// bytes.
sockaddr_un MakeUnixAddress(const std::string& address) noexcept;

class Connection final : public IConnection, public Traceable {
public:
    Connection(ozu::ITracer* tracer, ISystemPtr system, int socket);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Close() override;
    void NotifyListener() override;
    bool IsOpened() const override { return m_socket >= 0; }
    int GetSocket() const override { return m_socket; }
    ReceiveResult Receive(Message& message, SteadyTime& receivedAt) override;
    bool Send(Message& message, SteadyTime& sentAt) override;
    bool Connect(const std::string& address) override;
    bool Accept(const IConnectionPtr& listening) override;
    void Listen(const std::string& address) override;
    std::error_code GetPeerProcessId(pid_t& pid) const override;
    void SetListener(std::weak_ptr<IConnectionListener> listener) override;

    // "connection {socket:<descriptor>}".
    std::string TraceName() const override;

private:
    ReceiveResult ReceiveWhole(Message& message);
    bool SendWhole(Message& message);
    // poll for events with the message timeout: the number of ready descriptors, or the error.
    std::error_code WaitFor(short events, std::size_t& ready);
    void DropPartial() noexcept { m_partialSize = 0; }

    int m_socket;
    ISystemPtr m_system;
    std::weak_ptr<IConnectionListener> m_listener;
    // The bytes of a message that a receive gave up on after its timeout: the next receive goes on
    // from them, so that the stream stays in step with the peer's messages.
    std::array<std::byte, kMessageSize> m_partial{};
    std::size_t m_partialSize = 0;
};

}  // namespace watchdog
