#include "remote/userrole_provider/user_role_provider.h"

namespace qel::remote {

UserRoleProvider::UserRoleProvider(ozu::IServiceLocator* locator, const AccessRecord* record)
    : ObjectRootEx(locator), AccessAuthorizerProxy(record) {}

result_t UserRoleProvider::GetCurrentUserRole(Role::Type& role) const {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              "virtual result_t qel::remote::UserRoleProvider::GetCurrentUserRole(qel::Role::Type&) const");
    const result_t result = CheckAccess(GetTracer(), Access::AuditorOrUser);
    if (OZU_SUCCEEDED(result)) {
        role = GetUserCred()->role;
    }
    return result;
}

}  // namespace qel::remote
