#pragma once

// qel::remote::OzuRemoteAuth: the service's admission of control connections, asked by the accept
// interposer for every connection accepted on a UNIX-domain listener of the process. It admits only
// connections to the control socket, from peers whose executable and libraries only root can replace,
// within the connection limits of their kind of client, and, for programs that are none of the
// product's clients, with a valid signature. The admitted peer's credentials are left in
// g_lastUcred, marked for the connection callback on the same thread.
//
// Holds no mutable state: several threads may admit at once. REQUIRES: a locator that gives the
// start-up data, the /proc parser and the event publisher.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "process_manager/interfaces/procfs_parser.h"
#include "qel_common/events/event.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "qel_common/types/user_cred.h"
#include "remote/peer_admission/accept_callback.h"
#include "remote/peer_admission/admission_rules.h"
#include "remote/peer_admission/signature_check.h"

namespace qel::remote {

// Role lookups for one admission: the product groups read once, each uid looked up once.
class GroupsContext : ozu::NonCopyable {
public:
    explicit GroupsContext(ozu::ITracer* tracer);
    ~GroupsContext();

    Role::Type GetRoles(std::uint32_t uid);
    bool IsAdmin(std::uint32_t uid) { return (GetRoles(uid) & Role::Admin) != 0; }

private:
    ozu::ITracer* m_tracer;
    tools::ProductGroups m_groups;
    std::unordered_map<std::uint32_t, Role::Type> m_cache;
    tools::UserLookupBuffer m_buffer{};
};

class OzuRemoteAuth : public ozu::object::Ifaces<IAcceptCallback>,
                      public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                      ozu::NonCopyable {
public:
    OzuRemoteAuth(ozu::IServiceLocator* locator, const OzuRemoteAuthSettings& settings,
                  const SignatureChecker& checker = {});

    result_t OnAccept(int listenFd, int newFd) override;

    // Counts the connections open on socketPath, newFd left out.
    result_t FillConnectionsStatistics(GroupsContext& groupsContext, procfs::IParser& proc,
                                       const ozu::types::string8_t& socketPath, int newFd,
                                       ConnectionsStatistics& connectionsStatistics);
    // True when fd is a socket whose local address is the UNIX-domain path socketPath.
    bool IsControlSocketPeer(const ozu::types::string8_t& socketPath, int fd);
    result_t CheckSignature(const ozu::types::string8_t& exePath);

    result_t PublishInvalidPermissionsEvent(const std::string& paths, const ozu::types::string8_t& exePath);
    result_t PublishIntegrityCheckFailedEvent(const ozu::types::string8_t& exePath);

private:
    // The admission steps after the peer credentials were read into cred; kind gets the client kind
    // of the peer's executable.
    result_t AdmitPeer(const ucred& cred, const ozu::types::string8_t& socketPath, int newFd,
                       ClientKind& kind);
    result_t PublishEvent(const Event& event);

    const OzuRemoteAuthSettings m_settings;
    const SignatureChecker m_checker;
};

}  // namespace qel::remote
