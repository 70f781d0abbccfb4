/*
 * Reports the peer's role bits from its access record, once CheckAccess has admitted the
 * connection.
 */
#include "remote/userrole_provider/user_role_provider.h"

namespace qel::remote {

UserRoleProvider::UserRoleProvider(ozu::IServiceLocator* locator, const AccessRecord* record)
    : ObjectRootEx(locator), AccessAuthorizerProxy(record) {}

result_t UserRoleProvider::GetCurrentUserRole(Role::Type& role) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    const result_t result = CheckAccess(GetTracer(), Access::AuditorOrUser);
    // Credentials are read only after the check succeeds, so a refusal leaves role untouched.
    if (OZU_SUCCEEDED(result)) {
        role = GetUserCred()->role;
    }
    return result;
}

}  // namespace qel::remote
