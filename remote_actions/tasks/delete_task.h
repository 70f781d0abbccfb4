#pragma once

// DeleteTask: `-T --delete-task <task id or name>`; prints nothing when the task is gone. Made by its
// parser through the local locator, run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"

namespace qel::remote_actions {

class DeleteTask : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                   public ozu::object::Ifaces<IAction> {
public:
    explicit DeleteTask(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The task id or name as typed.
    void SetTask(const ozu::types::string16_t& task);

    // Throws InvalidTaskIdentifierException for an unknown task, the task exceptions of the refusals,
    // ActionInvalidResultException for any other result and ozu::CheckResultFailedException when the
    // task manager cannot be had.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    ozu::types::string16_t m_task;
};

}  // namespace qel::remote_actions
