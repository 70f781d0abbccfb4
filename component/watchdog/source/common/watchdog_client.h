#pragma once
// The watchdog client as the service sees it: a framework component whose factory connects to the
// watchdog server's socket, registers a client with the chosen timeouts and hands it out registered.
// The client answers the server's pings, reports a successful start-up, changes its timeouts, asks
// the server to kill a child, announces its shutdown and keeps the server's notices about its
// children. It has no thread: it reads what the server sent only while one of its calls runs, and it
// never reconnects.
//
// Timeouts are milliseconds: 0 (kTimeoutDisabled) turns one off, 0xFFFFFFFF (kDefaultTimeout) leaves
// it to the server. An activity timeout is sent as 0 whenever the pong timeout is 0.
//
// The factory may be used from any thread. The calls of one client must come one at a time; each may
// block for about 100 ms a message read or sent, KillChild and each wait of the registration up to
// 1000 ms.

#include <cstdint>

#include "component/watchdog/source/common/duration.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace watchdog {

// The class id of the client factory in GetWatchdogObjectFactory.
inline constexpr std::uint32_t kWatchdogClientFactoryClassId = 0x5072912C;

// A notice of the server about a child client of ours.
struct Notification {
    enum Kind : std::uint32_t { Birth = 0, Death = 1 };

    std::uint32_t kind = Birth;
    std::uint32_t mark = 0;         // the child's mark
    std::uint32_t pid = 0;          // birth: the child's process id; else 0
    std::uint32_t deathReason = 0;  // death: the server's reason; else 0
};
static_assert(sizeof(Notification) == 16);

class IWatchdogClient : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x750E303A);

    // sOk when registered; sFalse, with -1, before.
    virtual result_t GetId(std::int32_t& id) = 0;
    // Reads what the server sent and answers its pings, all of them with one PONG carrying
    // activityNumber. 0, or 0x80000059 when reading or answering failed.
    virtual result_t ProcessPing(std::uint32_t activityNumber) = 0;
    // SetTimeouts with startup timeout 0.
    virtual result_t SetTimeouts(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                                 std::uint32_t activityNumber) = 0;
    // sOk when the server killed the child, sFalse when it answered with an error, else 0x80000059.
    virtual result_t KillChild(std::uint32_t childMark) = 0;
    // sOk with the oldest notice taken from the queue; sFalse, notification untouched, when none.
    virtual result_t GetNotification(Notification& notification) = 0;
    // Announces the end to the server; no answer is awaited. 0 or 0x80000059.
    virtual result_t Shutdown(std::uint32_t timeout) = 0;
    // sOk; the connection's descriptor, zero-extended.
    virtual result_t GetSocket(std::uint64_t& socket) = 0;
    // 0 or 0x80000059.
    virtual result_t StartedSuccessfully(std::uint32_t activityNumber) = 0;
    // Answers waiting pings, then sends the new timeouts. 0x80000059 when the timeouts could not be
    // sent or the pings not answered (the timeouts are sent all the same), else 0.
    virtual result_t SetTimeouts(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                                 std::uint32_t activityNumber, std::uint32_t startupTimeout) = 0;

protected:
    ~IWatchdogClient() = default;
};

class IWatchdogClientFactory : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xDF33341B);

    // The server's socket path. 0x80000046 for an empty one.
    virtual result_t SetAddress(const ozu::types::string8_t& address) = 0;
    // How many connections a creation tries (2 unless set); 0 fails every creation at once.
    virtual result_t SetConnectAttempts(std::uint32_t attempts) = 0;
    // The pause after each failed attempt (500 ms unless set).
    virtual result_t SetConnectInterval(std::uint32_t milliseconds) = 0;
    // A registered client in *client, or null and 0x80000059. Startup timeout 0.
    virtual result_t CreateClient(std::uint32_t parentId, std::uint32_t mark, std::uint32_t pongTimeout,
                                  std::uint32_t activityTimeout, std::uint32_t shutdownTimeout,
                                  bool isHeadshotNeeded, IWatchdogClient** client) = 0;
    // No parent, mark 0, startup timeout 0, headshot needed.
    virtual result_t CreateClient(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                                  std::uint32_t shutdownTimeout, IWatchdogClient** client) = 0;
    // No parent, mark 0, headshot needed.
    virtual result_t CreateClient(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                                  std::uint32_t shutdownTimeout, std::uint32_t startupTimeout,
                                  IWatchdogClient** client) = 0;

protected:
    ~IWatchdogClientFactory() = default;
};

// The library's entry into the framework: for kWatchdogClientFactoryClassId a new object factory (one
// reference) whose objects are IWatchdogClientFactory; for another class id null and 0x80000043.
result_t GetWatchdogObjectFactory(ozu::IServiceLocator* locator, std::uint32_t classId,
                                  ozu::IObjectFactory** factory);

}  // namespace watchdog
