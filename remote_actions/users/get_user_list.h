#pragma once

// GetUserList: `-U --get-user-list`, the users that the service knows with their roles. Made by its
// parser through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class GetUserList : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                    public ozu::object::Ifaces<IAction> {
public:
    explicit GetUserList(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command. Throws InternalOzuException "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator);

    // One line a user: the id, the name and the role names, in aligned columns. Throws
    // CheckResultFailedException when the user manager is missing or cannot list.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
