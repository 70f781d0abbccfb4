#pragma once

// RevokeRole: `-U --revoke-role <role> <user>`, the role revoked from the user (role_action.h).

#include "remote_actions/users/role_action.h"

namespace qel::remote_actions {

class RevokeRole : public RoleAction {
public:
    explicit RevokeRole(ozu::IServiceLocator* locator) : RoleAction(locator) {}

    // The command for the user and the role, as typed (RoleAction).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& user,
                                         const std::string& role) {
        return CreateFor<RevokeRole>(locator, user, role);
    }

    // Throws as RoleAction::Run does; RevokeProhibitedException when the manager refuses.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
