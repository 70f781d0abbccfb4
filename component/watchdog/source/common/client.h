#pragma once
// watchdog::Client: the registered end of the link with the watchdog server, made by the client
// factory (client_factory.h) and used through IWatchdogClient. Its rules are those of the interface:
// no thread, no lock, one call at a time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "component/watchdog/source/common/connection.h"
#include "component/watchdog/source/common/system.h"
#include "component/watchdog/source/common/traceable.h"
#include "component/watchdog/source/common/watchdog_client.h"
#include "ozu/object/object.h"

namespace watchdog {

// What a registration sends, besides the address.
struct Registration {
    std::uint32_t parentId = kNoId;
    std::uint32_t mark = 0;
    std::uint32_t pongTimeout = kDefaultTimeout;
    std::uint32_t activityTimeout = kDefaultTimeout;
    std::uint32_t shutdownTimeout = kDefaultTimeout;
    std::uint32_t startupTimeout = 0;
    bool isHeadshotNeeded = true;
};

// The longest the server waits to say HELLO, to answer REGISTER and to answer KILL_CHILD.
inline constexpr std::int64_t kAnswerTimeoutMs = 1000;
// The most notices kept; a new one beyond it pushes out the oldest.
inline constexpr std::size_t kMaxNotifications = 1024;

class Client : public IWatchdogClient, public Traceable {
public:
    using InterfaceList = ozu::object::InterfaceList<IWatchdogClient>;

    Client(ozu::ITracer* tracer, ISystemPtr system, std::string address);
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Registers over a fresh connection: connects, checks that the server runs as root (or as this
    // process's own user), waits for HELLO, sends REGISTER and waits for its result. sOk when
    // registered; sFalse when already registered; 0x80000059 for every failure, which leaves the
    // client unregistered.
    result_t Init(const Registration& registration, IConnectionPtr connection);

    result_t GetId(std::int32_t& id) override;
    result_t ProcessPing(std::uint32_t activityNumber) override;
    result_t SetTimeouts(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                         std::uint32_t activityNumber) override;
    result_t KillChild(std::uint32_t childMark) override;
    result_t GetNotification(Notification& notification) override;
    result_t Shutdown(std::uint32_t timeout) override;
    result_t GetSocket(std::uint64_t& socket) override;
    result_t StartedSuccessfully(std::uint32_t activityNumber) override;
    result_t SetTimeouts(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                         std::uint32_t activityNumber, std::uint32_t startupTimeout) override;

    // "wdclient {id:<id>, pid:<process>, socket:<descriptor or none>}".
    std::string TraceName() const override;

private:
    // Reads messages until one is left for the caller (RECEIVED, in message) or none is waiting:
    // pings set the ping flag, notices about children are queued.
    ReceiveResult LookThroughMsgs(IConnection& connection, Message& message);
    // The server's user is root, or ours.
    bool IsTrustedServer(IConnection& connection);
    // Calls read until it leaves a message (RECEIVED) or fails (FAILED), waiting for data between
    // reads that find nothing; NOTHING once more than kAnswerTimeoutMs have passed without a message.
    template <class Read>
    ReceiveResult AwaitAnswer(IConnection& connection, Read&& read);
    bool SendToServer(Message message);
    void Queue(const Notification& notification);

    ISystemPtr m_system;
    std::string m_address;
    IConnectionPtr m_connection;
    std::int32_t m_id = -1;
    bool m_pingPending = false;
    std::deque<Notification> m_notifications;
    std::string m_socketText = "none";
    pid_t m_pid;
};

using ClientObject = ozu::detail::ObjectImpl<Client, ozu::abi_v2_allocator>;

}  // namespace watchdog
