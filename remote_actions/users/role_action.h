#pragma once

// RoleAction: the base of `-U --grant-role <role> <user>` and `-U --revoke-role <role> <user>`, which
// change the roles of one user through the service's user manager. The user and the role are kept as
// typed; the role is read (ParseRole) and the user looked up only when the command runs. Made by its
// parser through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "control/create_action/create_action.h"
#include "ozu/object/object.h"
#include "qel_common/protection/user_manager.h"

namespace qel::remote_actions {

class RoleAction : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                   public ozu::object::Ifaces<IAction> {
public:
    explicit RoleAction(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    void SetUser(const std::string& user) { m_user = user; }
    void SetRole(const std::string& role) { m_role = role; }

    const std::string& User() const { return m_user; }
    const std::string& Role() const { return m_role; }

protected:
    // The operation of the user manager that a command calls with the user, the role and absent
    // credentials.
    using Change = result_t (IQelUserManager::*)(const ozu::types::string8_t&, Role::Type,
                                                 const ozu::optional_t<UserCred>&);

    // Runs the change on the service's user manager: empty text and code 0 when it succeeded. Throws
    // CheckResultFailedException when the manager is missing or fails, InvalidSyntaxException for a role
    // name that is none (checked only once the manager was reached), UserNotFoundException for a user
    // it does not know and, where `prohibitable`, RevokeProhibitedException when it refuses.
    CommandResult Run(ozu::IServiceLocator* remote, Change change, bool prohibitable);

    // A new Command for the user and the role. Throws InternalOzuException "Cannot create instance"
    // when the object cannot be made.
    template <class Command>
    static ozu::objptr_t<IAction> CreateFor(ozu::IServiceLocator* locator, const std::string& user,
                                            const std::string& role) {
        auto command = control::CreateAction<Command>(locator);
        command->SetUser(user);
        command->SetRole(role);
        return command;
    }

private:
    std::string m_user;
    std::string m_role;
};

}  // namespace qel::remote_actions
