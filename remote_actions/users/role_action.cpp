/*
 * Carries out a role change for the derived commands, which supply the user manager operation, and
 * turns its result into an exception or an empty success.
 */
#include "remote_actions/users/role_action.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/routines/command_routines.h"
#include "ozu/exceptions/exceptions.h"

namespace qel::remote_actions {

CommandResult RoleAction::Run(ozu::IServiceLocator* remote, Change change, bool prohibitable) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<IQelUserManager> manager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, manager.Ref()), "Cannot get IQelUserManager interface");
    const Role::Type role = ParseRole(m_role);
    const result_t result = (manager.get()->*change)(ozu::types::string8_t(m_user), role, {});
    // The specific results are tested before the general check, which would hide the user's name
    // behind a generic failure.
    if (result == ozu::eNotFound) {
        throw UserNotFoundException(m_user);
    }
    // When not prohibitable, eProhibited falls through to the general check.
    if (prohibitable && result == ozu::eProhibited) {
        throw RevokeProhibitedException(m_user);
    }
    OZU_CHECK_RESULT(result);
    return {"", ozu::sOk};
}

}  // namespace qel::remote_actions
