#pragma once

// qel::remote::OzuRemoteAuth: the service's admission of control connections, asked by the accept
// interposer for every connection accepted on a UNIX-domain listener of the process. It admits only
// connections to the control socket, from peers whose executable and libraries only root can replace,
// within the connection limits of their kind of client, and, for programs that are none of the
// product's clients, with a valid signature. The admitted peer's credentials are left in
// g_lastUcred, marked for the connection callback on the same thread.
//
// Several threads may admit at once. What it keeps between admissions (the signature verdicts of
// unchanged programs, when a refusal was last stored as an event) is guarded inside. REQUIRES: a locator
// that gives the start-up data, the /proc parser and the event publisher.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "qel_common/events/event.h"
#include "qel_common/process_manager/procfs_parser.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "qel_common/types/user_cred.h"
#include "remote/peer_admission/accept_callback.h"
#include "remote/peer_admission/admission_memory.h"
#include "remote/peer_admission/admission_rules.h"
#include "remote/peer_admission/signature_check.h"

namespace qel::remote {

// Role lookups for one admission: the product groups read once, each uid looked up once. The groups
// read here are handed on to the admitted connection's roles.
class GroupsContext : ozu::NonCopyable {
public:
    // The groups read anew.
    explicit GroupsContext(ozu::ITracer* tracer);
    // The groups and names from what the cache holds of the user database.
    GroupsContext(ozu::ITracer* tracer, UserDatabaseCache& cache);
    ~GroupsContext();

    Role::Type GetRoles(std::uint32_t uid);
    bool IsAdmin(std::uint32_t uid) { return (GetRoles(uid) & Role::Admin) != 0; }
    const std::shared_ptr<const tools::ProductGroups>& Groups() const noexcept { return m_groups; }

private:
    ozu::ITracer* m_tracer;
    UserDatabaseCache* m_userDatabase = nullptr;
    std::shared_ptr<const tools::ProductGroups> m_groups;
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
    // The checker's verdict, or the one kept for the same unchanged file.
    result_t CheckSignature(const ozu::types::string8_t& exePath);

    result_t PublishInvalidPermissionsEvent(const std::string& paths, const ozu::types::string8_t& exePath);
    result_t PublishIntegrityCheckFailedEvent(const ozu::types::string8_t& exePath);

private:
    // The admission steps after the peer credentials were read into cred; kind gets the client kind of
    // the peer's executable and groups the product groups read for the decision.
    result_t AdmitPeer(const ucred& cred, const ozu::types::string8_t& socketPath, int newFd,
                       ClientKind& kind, std::shared_ptr<const tools::ProductGroups>& groups);
    result_t PublishEvent(const Event& event);
    // The files a signature check of exePath looks at, as they are now.
    static std::optional<CheckedFiles> IdentifyChecked(const std::string& exePath);
    // The verdict of an earlier check of the same, unchanged files.
    std::optional<result_t> KeptVerdict(const std::string& exePath);
    // Refuses a peer whose signature check failed with result: traced, and stored as an event at most
    // once a minute.
    result_t RefuseSignature(const ucred& cred, const ozu::types::string8_t& exePath, result_t result);
    // Whether a refusal of this peer is to be stored as an event now; traced when it is not.
    bool StoreRefusal(types::EventName::Type type, const ucred& cred, const ozu::types::string8_t& exePath);

    const OzuRemoteAuthSettings m_settings;
    const SignatureChecker m_checker;
    SignatureVerdicts m_verdicts;
    RefusalEvents m_refusals;
    UserDatabaseCache m_userDatabase;
};

}  // namespace qel::remote
