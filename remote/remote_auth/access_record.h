#pragma once

// The access data of one control connection and the role checks of the proxies that serve it.
// AccessRecord is filled once, by Authorize on the transport thread that admitted the connection,
// before the connection's locator becomes reachable; afterwards it is only read, from any transport
// thread, without a lock.

#include <sys/socket.h>

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "qel_common/tools/caller_scope/caller_scope.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "qel_common/transport/transport_interfaces.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_cred.h"
#include "qel_common/types/user_info.h"
#include "remote/remote_auth/client_kind.h"

namespace qel::remote {

// The kernel credentials of the peer admitted last on this thread; zero when the thread starts.
extern thread_local ucred g_lastUcred;

// Whether the peer of a connection is still connected; set once with the record.
class ConnectionPresence final : public tools::ICallerPresence {
public:
    void Watch(ozu::IORPCConnection* connection) noexcept { m_connection = connection; }
    bool Gone() const noexcept override {
        bool connected = true;
        return m_connection && OZU_SUCCEEDED(m_connection->IsConnected(connected)) && !connected;
    }

private:
    ozu::objptr_t<ozu::IORPCConnection> m_connection;
};

struct AccessRecord {
    // Copies peer and the kind admission found it to be, looks the user up and computes its roles from the
    // product groups: those that the connection's admission read, else read anew. Either way they are read
    // once per connection. A failed lookup leaves an empty name and no role; nothing is thrown.
    void Authorize(const ucred& peerCred, ClientKind kind, ozu::ITracer* tracer,
                   const tools::ProductGroups* groups = nullptr) noexcept;

    ucred peer{};
    ozu::optional_t<UserCred> cred;  // empty until Authorize has run
    ClientKind clientKind = ClientKind::Other;
    // The connection, watched from the moment it is bound; its close ends the record's calls' scopes.
    ConnectionPresence presence;
};

// The requirement of a role-checked operation.
enum class Access : std::uint8_t {
    Admin,
    User,
    Auditor,
    AuditorOrUser,
};

// Mixed into every role-checked proxy: the checks against the connection's record, which the
// connection's locator owns and outlives the proxy.
class AccessAuthorizerProxy {
public:
    explicit AccessAuthorizerProxy(const AccessRecord* record) noexcept : m_accessRecord(record) {}

    // A check passes when the record holds a credential whose role shares a bit with its mask.
    bool AdminAccess() const noexcept;          // Admin
    bool UserAccess() const noexcept;           // Admin or User
    bool AuditorAccess() const noexcept;        // Admin or Auditor
    bool AuditorOrUserAccess() const noexcept;  // any role
    bool HasAccess(Access access) const noexcept;

    // sOk when the check passes; otherwise traces the failed check with its denial message and
    // returns eAccessDenied.
    result_t CheckAccess(ozu::ITracer* tracer, Access access) const noexcept;
    // As above, with the failed check traced at the given source location (the caller's).
    result_t CheckAccess(ozu::ITracer* tracer, Access access, const char* file,
                         std::int32_t line) const noexcept;

    // Whether the connection's peer is still there, for the scope of a forwarded call.
    const tools::ICallerPresence& CallerPresence() const noexcept { return m_accessRecord->presence; }

    // The connection's credential: forwarded in place of whatever credential a remote caller sent.
    // REQUIRES: a check has passed (an empty credential would count as a call from inside the service).
    const ozu::optional_t<UserCred>& GetUserCred() const noexcept;

    // The connection's user as a change records its author: present, with the credential's id and name.
    // REQUIRES: a check has passed.
    ozu::optional_t<UserInfo> GetConnectionUser() const;

    // Whether admission knew the peer as the administration network agent, the one client that speaks
    // for the security center (a change it makes skips the local policy check).
    bool FromNetworkAgent() const noexcept;
    // The initiator kind that a change of this connection goes on with: the one the caller claims when
    // it is the network agent, User for every other connection.
    types::Initiator::Type InitiatorKindOf(types::Initiator::Type claimed) const noexcept;

private:
    const AccessRecord* m_accessRecord;
};

}  // namespace qel::remote
