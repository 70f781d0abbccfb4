#pragma once

// GetTaskList: `-T --get-task-list [--json]`, every task of the service sorted by id, as text or JSON,
// returned whole as the result text. Made by its parser through the local locator, run once on the
// run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class GetTaskList : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                    public ozu::object::Ifaces<IAction> {
public:
    explicit GetTaskList(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // Throws ozu::CheckResultFailedException when the task manager cannot be had or refuses the list.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

    bool jsonOutput = false;
};

}  // namespace qel::remote_actions
