#include "remote_actions/users/revoke_role.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult RevokeRole::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
