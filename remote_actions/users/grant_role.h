#pragma once

// GrantRole: `-U --grant-role <role> <user>`, the role granted to the user (role_action.h).

#include "remote_actions/users/role_action.h"

namespace qel::remote_actions {

class GrantRole : public RoleAction {
public:
    explicit GrantRole(ozu::IServiceLocator* locator) : RoleAction(locator) {}

    // The command for the user and the role, as typed (RoleAction).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& user,
                                         const std::string& role) {
        return CreateFor<GrantRole>(locator, user, role);
    }

    // Throws as RoleAction::Run does.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
