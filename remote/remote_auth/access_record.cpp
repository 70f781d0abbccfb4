/*
 * Turns a peer's kernel credentials into a user with role bits and answers the proxies' access
 * questions from that one record. Authorize fills the record; afterwards HasAccess compares its
 * role with a mask from kRequirements, and the named checks and CheckAccess all go through
 * HasAccess. The remaining methods supply the identity and initiator kind that a forwarded call
 * carries. With a null record, or before Authorize has run, the checks fail.
 */
#include "remote/remote_auth/access_record.h"

#include <string>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "qel_common/types/user_info.h"

namespace qel::remote {

// One copy per thread, so admissions on different transport threads do not overwrite each other's
// value.
thread_local ucred g_lastUcred{};

namespace {

// One shared bit with mask is enough; check and denial only feed the trace of a refusal.
struct Requirement {
    std::uint32_t mask;
    const char* check;
    const char* denial;
};

// Indexed by Access.
constexpr Requirement kRequirements[] = {
    {Role::Admin, "AdminAccess()", "Admin access required"},
    {Role::Admin | Role::User, "UserAccess()", "User access required"},
    {Role::Admin | Role::Auditor, "AuditorAccess()", "Auditor access required"},
    {Role::Admin | Role::User | Role::Auditor, "AuditorOrUserAccess()", "Auditor or user access required"},
};

// The index is not range-checked: the rows must keep the enumerators' order, and a new enumerator
// needs its own row.
const Requirement& RequirementOf(Access access) noexcept {
    return kRequirements[static_cast<std::size_t>(access)];
}

// The role bits of a user found in the user database; the groups are read here when none are given.
Role::Type RolesOf(const UserInfo& user, const tools::ProductGroups* groups) {
    const std::string name = ozu::text::Utf16ToMultibyte(user.name);
    if (groups != nullptr) {
        return groups->GetUserRoles(name, user.uid);
    }
    return tools::ProductGroups().GetUserRoles(name, user.uid);
}

}  // namespace

void AccessRecord::Authorize(const ucred& peerCred, ClientKind kind, ozu::ITracer* tracer,
                             const tools::ProductGroups* groups) noexcept {
    peer = peerCred;
    clientKind = kind;
    // Filled aside with the peer's ids first, so a failed lookup still leaves a credential that
    // tells who connected.
    UserCred caller;
    caller.uid = peer.uid;
    caller.pid = peer.pid;
    UserInfo user;
    if (OZU_FAILED(tools::GetUserInfo(peer.uid, user))) {
        OZU_TRACE(tracer, ozu::eTraceError, "Error in GetUserInfo for " << peer.uid);
    } else {
        try {
            // Has to run before user.name is moved from below, since RolesOf reads the name.
            caller.role = RolesOf(user, groups);
            caller.uid = user.uid;
            caller.userName = std::move(user.name);
        } catch (...) {
            // Without the groups or the name in the locale's text no role can be granted.
            ozu::ManageException(tracer, "Cannot compute the roles of the peer user");
            caller.role = Role::Type{};
        }
    }
    // The credential is present even after a failed lookup; the checks then fail on its empty
    // role, not on its absence.
    cred = std::move(caller);
    const Role::Type role = cred->role;
    // Prints the checks that pass, not the raw bits: an administrator shows as " Admin User
    // Auditor".
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "AccessAuthorizer: " << *cred << ", access:" << ((role & Role::Admin) != 0 ? " Admin" : "")
                                   << ((role & (Role::Admin | Role::User)) != 0 ? " User" : "")
                                   << ((role & (Role::Admin | Role::Auditor)) != 0 ? " Auditor" : ""));
}

// For example, a role of User alone fails Access::Auditor, whose mask is Admin or Auditor, but
// passes Access::AuditorOrUser.
bool AccessAuthorizerProxy::HasAccess(Access access) const noexcept {
    return m_accessRecord != nullptr && m_accessRecord->cred &&
           (m_accessRecord->cred->role & RequirementOf(access).mask) != 0;
}

bool AccessAuthorizerProxy::AdminAccess() const noexcept {
    return HasAccess(Access::Admin);
}

bool AccessAuthorizerProxy::UserAccess() const noexcept {
    return HasAccess(Access::User);
}

bool AccessAuthorizerProxy::AuditorAccess() const noexcept {
    return HasAccess(Access::Auditor);
}

bool AccessAuthorizerProxy::AuditorOrUserAccess() const noexcept {
    return HasAccess(Access::AuditorOrUser);
}

result_t AccessAuthorizerProxy::CheckAccess(ozu::ITracer* tracer, Access access) const noexcept {
    // These macros name this very line; a caller that wants its own location in the trace uses the
    // other overload.
    return CheckAccess(tracer, access, __FILE__, __LINE__);
}

result_t AccessAuthorizerProxy::CheckAccess(ozu::ITracer* tracer, Access access, const char* file,
                                            std::int32_t line) const noexcept {
    if (HasAccess(access)) {
        return ozu::sOk;
    }
    const Requirement& requirement = RequirementOf(access);
    OZU_TRACE_FAILED_RESULT_AT(tracer, file, line, requirement.check, ozu::eAccessDenied, requirement.denial);
    return ozu::eAccessDenied;
}

const ozu::optional_t<UserCred>& AccessAuthorizerProxy::GetUserCred() const noexcept {
    // Static because the function returns a reference, which must stay valid when there is no
    // record.
    static const ozu::optional_t<UserCred> kNoCredential;
    return m_accessRecord != nullptr ? m_accessRecord->cred : kNoCredential;
}

ozu::optional_t<UserInfo> AccessAuthorizerProxy::GetConnectionUser() const {
    const ozu::optional_t<UserCred>& cred = GetUserCred();
    // Wrapped into the optional on return, so the result is present even without a credential,
    // then holding a default user.
    UserInfo user;
    if (cred) {
        user.uid = cred->uid;
        user.name = cred->userName;
    }
    return user;
}

bool AccessAuthorizerProxy::FromNetworkAgent() const noexcept {
    return m_accessRecord != nullptr && m_accessRecord->clientKind == ClientKind::TelvoAgent;
}

// A claim other than User survives only from ClientKind::TelvoAgent; with a null record the answer
// is User too.
types::Initiator::Type AccessAuthorizerProxy::InitiatorKindOf(types::Initiator::Type claimed) const noexcept {
    return FromNetworkAgent() ? claimed : types::Initiator::User;
}

}  // namespace qel::remote
