/*
 * Hands the revoke operation to RoleAction::Run, with a prohibited result given its own exception.
 */
#include "remote_actions/users/revoke_role.h"

namespace qel::remote_actions {

CommandResult RevokeRole::Exec(ozu::IServiceLocator* remote) {
    return Run(remote, &IQelUserManager::RevokeRole, true);
}

}  // namespace qel::remote_actions
