/*
 * Hands the grant operation to RoleAction::Run, without special treatment of a prohibited result.
 */
#include "remote_actions/users/grant_role.h"

namespace qel::remote_actions {

CommandResult GrantRole::Exec(ozu::IServiceLocator* remote) {
    return Run(remote, &IQelUserManager::GrantRole, false);
}

}  // namespace qel::remote_actions
