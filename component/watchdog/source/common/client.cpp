/*
 * Registers this process with a watchdog server over a Unix socket, then answers the server's
 * pings and passes requests and notices between it and the caller. Init has to succeed first: it
 * alone sets m_connection, without which the calls that talk to the server return eMediaError.
 * Nothing is read in the background, so LookThroughMsgs runs inside Init, ProcessPing, SetTimeouts
 * and KillChild and sorts what has arrived. Pings become a flag that ProcessPing answers, notices
 * about children go to a queue that GetNotification empties, and any other message goes back to
 * the calling method.
 */
#include "component/watchdog/source/common/client.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace watchdog {
namespace {

// Disabled pongs disable the activity timeout as well, whatever the caller asked for. With pongs
// enabled, an activityTimeout of 9000 is sent as 9000.
std::uint32_t ActivityTimeoutToSend(std::uint32_t pongTimeout, std::uint32_t activityTimeout) noexcept {
    return pongTimeout == kTimeoutDisabled ? kTimeoutDisabled : activityTimeout;
}

}  // namespace

// The system parameter is already moved from when m_pid is set, so the process id is read through
// m_system. This relies on the class declaring m_system before m_pid, since members are
// initialized in declaration order.
Client::Client(ozu::ITracer* tracer, ISystemPtr system, std::string address)
    : Traceable(tracer),
      m_system(std::move(system)),
      m_address(std::move(address)),
      m_pid(m_system->GetPid()) {
    Trace(ozu::eTraceDebug, "Created");
}

Client::~Client() {
    Trace(ozu::eTraceDebug, "Destroyed");
}

// Before registration m_id is -1, which the cast prints as 4294967295.
std::string Client::TraceName() const {
    return Format("wdclient {id:%1%, pid:%2%, socket:%3%}", static_cast<std::uint32_t>(m_id), m_pid,
                  m_socketText);
}

// The read comes before the time check in each round, so a message that arrived during the last
// poll is still taken even if the time has just run out. Passing the read as a callable lets Init
// wait for a bare message and later for one that LookThroughMsgs has filtered.
template <class Read>
ReceiveResult Client::AwaitAnswer(IConnection& connection, Read&& read) {
    const SteadyTime start = m_system->Now();
    for (;;) {
        const ReceiveResult result = read();
        if (result != ReceiveResult::NOTHING) {
            return result;
        }
        const SteadyTime now = m_system->Now();
        if (IsExpired(start, now, kAnswerTimeoutMs)) {
            return ReceiveResult::NOTHING;
        }
        // Until data comes or the time is up; whatever poll says, the next read tells.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            std::chrono::milliseconds(kAnswerTimeoutMs) - (now - start));
        // With 999.4 ms gone, the remaining 0.6 ms is rounded up to 1. The lower bound of 1 also
        // keeps the timeout from being 0, which would turn the wait into a busy loop, or negative,
        // which poll takes as no limit.
        pollfd entry{connection.GetSocket(), POLLIN, 0};
        std::size_t ready = 0;
        (void)m_system->Poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 1)), ready);
    }
}

result_t Client::Init(const Registration& registration, IConnectionPtr connection) {
    const std::uint32_t activityTimeout =
        ActivityTimeoutToSend(registration.pongTimeout, registration.activityTimeout);
    Trace(ozu::eTraceDebug, "Init {address: ", m_address, " parentId: ", registration.parentId,
          " mark: ", registration.mark, " pongTimeout: ", FormatTimeout(registration.pongTimeout),
          " activityTimeout: ", FormatTimeout(activityTimeout),
          " shutdownTimeout: ", FormatTimeout(registration.shutdownTimeout),
          " startupTimeout: ", FormatTimeout(registration.startupTimeout),
          " isHeadshotNeeded: ", registration.isHeadshotNeeded ? 1 : 0, "}");
    // m_connection is filled only at the end of a successful Init, so it doubles as the
    // "registered" mark. A failed attempt leaves it null and Init can be called again with another
    // connection.
    if (m_connection != nullptr) {
        Trace(ozu::eTraceWarning, "Watchdog client double Init(), already registered");
        return ozu::sFalse;
    }
    if (!connection->Connect(m_address)) {
        Trace(ozu::eTraceDebug, "Can't connect to ", m_address);
        return ozu::eMediaError;
    }
    // Recorded before the remaining checks, so that TraceName already shows the descriptor if one
    // of them fails.
    m_socketText = std::to_string(connection->GetSocket());
    if (!IsTrustedServer(*connection)) {
        return ozu::eMediaError;
    }

    Message message;
    SteadyTime at;
    // Uses the plain Receive and not LookThroughMsgs: HELLO has to be the very first message, and
    // even a PING ahead of it fails the registration.
    const ReceiveResult hello = AwaitAnswer(*connection, [&] { return connection->Receive(message, at); });
    if (hello != ReceiveResult::RECEIVED) {
        Trace(ozu::eTraceError, hello == ReceiveResult::FAILED ? "Can not read message"
                                                               : "Server is not saying HELLO during timeout");
        return ozu::eMediaError;
    }
    if (TypeOf(message) != MessageType::HELLO) {
        Trace(ozu::eTraceError, "Wrong HELLO message type: ", MessageTypeName(message.type));
        return ozu::eMediaError;
    }
    // The version has to match exactly, and it is checked before anything is sent to the server.
    if (message.params[HELLO_VERSION] != kProtocolVersion) {
        Trace(ozu::eTraceError, "Wrong server version: ", message.params[HELLO_VERSION], ". Should be ",
              kProtocolVersion, ".");
        return ozu::eMediaError;
    }

    // Carries the adjusted activityTimeout, not the one in the registration, so the server sees
    // the same pairing that SetTimeouts would send.
    Message request = MakeMessage(MessageType::REGISTER,
                                  {{REGISTER_PARENT, registration.parentId},
                                   {REGISTER_MARK, registration.mark},
                                   {REGISTER_PONG_TIMEOUT, registration.pongTimeout},
                                   {REGISTER_ACTIVITY_TIMEOUT, activityTimeout},
                                   {REGISTER_SHUTDOWN_TIMEOUT, registration.shutdownTimeout},
                                   {REGISTER_IS_HEADSHOT_NEEDED, registration.isHeadshotNeeded ? 1u : 0u},
                                   {REGISTER_STARTUP_TIMEOUT, registration.startupTimeout}});
    if (!connection->Send(request, at)) {
        return ozu::eMediaError;
    }

    // Notices about children may come ahead of the answer. LookThroughMsgs queues them for
    // GetNotification, and the wait goes on until some other kind of message turns up.
    if (AwaitAnswer(*connection, [&] { return LookThroughMsgs(*connection, message); }) !=
        ReceiveResult::RECEIVED) {
        Trace(ozu::eTraceError, "Server not answering to REGISTER");
        return ozu::eMediaError;
    }
    if (TypeOf(message) != MessageType::REGISTER_RESULT) {
        Trace(ozu::eTraceError,
              "Protocol error - unexpected message type during Init(): ", MessageTypeName(message.type));
        return ozu::eMediaError;
    }
    if (message.params[REGISTER_RESULT_ERROR] != 0) {
        Trace(ozu::eTraceError, "Failed to REGISTER");
        return ozu::eMediaError;
    }
    // GetId takes an id of -1 to mean "not registered", so a registration with that id could not
    // be told from none and is refused.
    if (message.params[REGISTER_RESULT_ID] == kNoId) {
        Trace(ozu::eTraceError, "Protocol error - REGISTER_RESULT_ID is -1");
        return ozu::eMediaError;
    }
    m_id = static_cast<std::int32_t>(message.params[REGISTER_RESULT_ID]);
    // A PING that came while registering is forgotten: the pings to answer begin with the registration.
    m_pingPending = false;
    // Taken over only after every check has passed. On the earlier returns the connection stays
    // with the caller's pointer and this client remains unregistered.
    m_connection = std::move(connection);
    Trace(ozu::eTraceInfo, "Registered successfully");
    return ozu::sOk;
}

// Compares the user at the other end of the socket with root and with this process's effective
// user. A client running as user 1000 accepts servers of users 0 and 1000 and refuses one of user
// 1001. If the credentials cannot be read, the server is refused too.
bool Client::IsTrustedServer(IConnection& connection) {
    ucred credentials{};
    if (const std::error_code error = GetPeerCredentials(*m_system, connection.GetSocket(), credentials)) {
        Trace(ozu::eTraceError, "Cannot learn the watchdog server's user: ", error.message());
        return false;
    }
    // Anyone may listen on a path; only a server of root's (or of our own user, for a client that
    // does not run as root) may watch us.
    if (credentials.uid != 0 && credentials.uid != ::geteuid()) {
        Trace(ozu::eTraceError, "Watchdog server runs as user ", credentials.uid,
              ", not as root: refused (pid ", credentials.pid, ")");
        return false;
    }
    return true;
}

// Loops until the socket has nothing more to give, so one call handles every notice that is
// waiting. It stops early at the first message of another kind, and what follows that message
// stays unread for the next call.
ReceiveResult Client::LookThroughMsgs(IConnection& connection, Message& message) {
    SteadyTime at;
    for (;;) {
        const ReceiveResult result = connection.Receive(message, at);
        if (result != ReceiveResult::RECEIVED) {
            return result;
        }
        switch (TypeOf(message)) {
            case MessageType::CHILD_REGISTERED:
                // A birth carries the child's process id and 0 as its reason; a death, below,
                // carries 0 as the process id and the reason sent by the server.
                Queue({Notification::Birth, message.params[CHILD_REGISTERED_MARK],
                       message.params[CHILD_REGISTERED_PID], 0});
                Trace(ozu::eTraceInfo, "Got birth notification. Mark is ",
                      message.params[CHILD_REGISTERED_MARK]);
                break;
            case MessageType::PING:
                Trace(ozu::eTraceDebug, "Got PING from server");
                // A flag and not a count: three pings read before the next ProcessPing get a
                // single PONG.
                m_pingPending = true;
                break;
            case MessageType::CHILD_DOWN:
                Queue({Notification::Death, message.params[CHILD_DOWN_MARK], 0,
                       message.params[CHILD_DOWN_DEATH_REASON]});
                Trace(ozu::eTraceInfo, "Got death notification. Mark is", message.params[CHILD_DOWN_MARK]);
                break;
            default:
                return ReceiveResult::RECEIVED;
        }
    }
}

// Keeps the queue at kMaxNotifications or fewer by giving up the oldest entry. With 1024 held, a
// new notice removes the first and the size stays 1024, so a caller that never collects notices
// cannot make it grow without limit.
void Client::Queue(const Notification& notification) {
    if (m_notifications.size() == kMaxNotifications) {
        // The reference is into the deque and dies with pop_front, so the trace has to come before
        // it.
        const Notification& oldest = m_notifications.front();
        Trace(ozu::eTraceWarning, "Notification queue is full, the oldest is dropped: kind ", oldest.kind,
              ", mark ", oldest.mark);
        m_notifications.pop_front();
    }
    m_notifications.push_back(notification);
}

// Takes the message by value because Send writes the checksum into it. True means that the whole
// message was handed to the socket, not that the server has acted on it.
bool Client::SendToServer(Message message) {
    SteadyTime at;
    return m_connection != nullptr && m_connection->Send(message, at);
}

// Writes id in both cases: an unregistered client yields -1 together with sFalse.
result_t Client::GetId(std::int32_t& id) {
    id = m_id;
    return m_id == -1 ? ozu::sFalse : ozu::sOk;
}

// Reads whatever has arrived without waiting for new messages, then answers a pending ping with
// the caller's activityNumber. Calling it also brings in notices about children, so it has to be
// called regularly for GetNotification to have news.
result_t Client::ProcessPing(std::uint32_t activityNumber) {
    Trace(ozu::eTraceDebug, "ProcessPing activityNumber: ", activityNumber);
    if (m_connection == nullptr) {
        return ozu::eMediaError;
    }
    Message message;
    const ReceiveResult result = LookThroughMsgs(*m_connection, message);
    if (result == ReceiveResult::FAILED) {
        Trace(ozu::eTraceError, "ProcessPing(): Error returned from LookThroughMsgs()");
        return ozu::eMediaError;
    }
    // No request is outstanding here, so any message that LookThroughMsgs does not handle itself
    // breaks the protocol.
    if (result == ReceiveResult::RECEIVED) {
        Trace(ozu::eTraceError,
              "Protocol error - unexpected message during ProcessPing(): ", MessageTypeName(message.type));
        return ozu::eMediaError;
    }
    // No ping means no PONG: the activity number is not sent unasked, and the call still succeeds.
    if (!m_pingPending) {
        return ozu::sOk;
    }
    Trace(ozu::eTraceDebug, "Sending PONG at state ", activityNumber);
    if (!SendToServer(MakeMessage(MessageType::PONG, {{PONG_ACTIVITY_NUMBER, activityNumber}}))) {
        return ozu::eMediaError;
    }
    // Cleared only after the PONG went out. If sending fails, the flag stays set and the next
    // ProcessPing tries again.
    m_pingPending = false;
    return ozu::sOk;
}

result_t Client::SetTimeouts(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                             std::uint32_t activityNumber) {
    return SetTimeouts(pongTimeout, activityTimeout, activityNumber, 0);
}

result_t Client::SetTimeouts(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                             std::uint32_t activityNumber, std::uint32_t startupTimeout) {
    Trace(ozu::eTraceDebug, "SetTimeouts {pongTimeout: ", FormatTimeout(pongTimeout),
          " activityTimeout: ", FormatTimeout(activityTimeout),
          " startupTimeout: ", FormatTimeout(startupTimeout), " activityNumber: ", activityNumber, "}");
    // Pending pings are answered first. A failure here does not stop the new timeouts from being
    // sent, but it is kept for the return value.
    const result_t pings = ProcessPing(activityNumber);
    if (OZU_FAILED(pings)) {
        Trace(ozu::eTraceError,
              "Cannot process PINGs in SetTimeouts, but we are still trying to send SET_TIMEOUTS");
    }
    const std::uint32_t activityToSend = ActivityTimeoutToSend(pongTimeout, activityTimeout);
    if (!SendToServer(
            MakeMessage(MessageType::SET_TIMEOUTS, {{SET_TIMEOUTS_PONG_TIMEOUT, pongTimeout},
                                                    {SET_TIMEOUTS_ACTIVITY_TIMEOUT, activityToSend},
                                                    {SET_TIMEOUTS_ACTIVITY_NUMBER, activityNumber},
                                                    {SET_TIMEOUTS_STARTUP_TIMEOUT, startupTimeout}}))) {
        return ozu::eMediaError;
    }
    Trace(ozu::eTraceInfo, "Timeouts are updated:", pongTimeout, ", ", activityToSend, ", ", startupTimeout);
    // Reports the outcome of the ping step, so a failure result can come back even though
    // SET_TIMEOUTS was sent.
    return pings;
}

// Sends the request and waits up to kAnswerTimeoutMs for its result. sFalse means that the server
// answered with an error; eMediaError means that no usable answer came.
result_t Client::KillChild(std::uint32_t childMark) {
    Trace(ozu::eTraceDebug, "KillChild childMark: ", childMark);
    if (!SendToServer(MakeMessage(MessageType::KILL_CHILD, {{KILL_CHILD_MARK, childMark}}))) {
        return ozu::eMediaError;
    }
    Message message;
    // m_connection can be dereferenced here because SendToServer returns false when it is null.
    // Pings that arrive during the wait are only flagged and get their PONG at the next
    // ProcessPing.
    if (AwaitAnswer(*m_connection, [&] { return LookThroughMsgs(*m_connection, message); }) !=
        ReceiveResult::RECEIVED) {
        Trace(ozu::eTraceError, "Not answered to KILL_CHILD");
        return ozu::eMediaError;
    }
    if (TypeOf(message) != MessageType::KILL_CHILD_RESULT) {
        Trace(ozu::eTraceError,
              "Protocol error - unexpected message type during KillChild(): ", MessageTypeName(message.type));
        return ozu::eMediaError;
    }
    if (message.params[KILL_CHILD_RESULT_ERROR] != 0) {
        Trace(ozu::eTraceWarning, "KILL_CHILD is sent to watchdog server, but server answered with an error");
        return ozu::sFalse;
    }
    Trace(ozu::eTraceInfo, "KILL_CHILD is sent to watchdog server successfully");
    return ozu::sOk;
}

// Takes from the local queue, oldest first, and never touches the socket. When the queue is empty,
// notification is left as it was.
result_t Client::GetNotification(Notification& notification) {
    if (m_notifications.empty()) {
        return ozu::sFalse;
    }
    notification = m_notifications.front();
    m_notifications.pop_front();
    return ozu::sOk;
}

// Does not wait for an answer. The connection is kept, so the client still counts as registered
// afterwards.
result_t Client::Shutdown(std::uint32_t timeout) {
    Trace(ozu::eTraceDebug, "Shutdown timeout: ", FormatTimeout(timeout));
    return SendToServer(MakeMessage(MessageType::SHUTDOWN, {{SHUTDOWN_TIMEOUT, timeout}})) ? ozu::sOk
                                                                                           : ozu::eMediaError;
}

// Succeeds even without a connection: -1 passes through the 32-bit cast and comes out as
// 4294967295, not as a 64-bit value with all bits set.
result_t Client::GetSocket(std::uint64_t& socket) {
    const int fd = m_connection != nullptr ? m_connection->GetSocket() : -1;
    socket = static_cast<std::uint32_t>(fd);
    return ozu::sOk;
}

// Sent without waiting for an answer, so sOk says only that the message left this process.
result_t Client::StartedSuccessfully(std::uint32_t activityNumber) {
    Trace(ozu::eTraceDebug, "StartedSuccessfully activityNumber: ", activityNumber);
    return SendToServer(MakeMessage(MessageType::SUCCESSFULL_STARTUP,
                                    {{SUCCESSFULL_STARTUP_ACTIVITY_NUM, activityNumber}}))
               ? ozu::sOk
               : ozu::eMediaError;
}

}  // namespace watchdog
