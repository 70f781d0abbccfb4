#pragma once

// GetTaskState: `-T --get-task-state <task> [--json]`, one task as text or JSON, returned whole as the
// result text. Made by its parser through the local locator, run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"

namespace qel::remote_actions {

class GetTaskState : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                     public ozu::object::Ifaces<IAction> {
public:
    explicit GetTaskState(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The task id or name as typed; may be empty.
    void SetTask(const ozu::types::string16_t& task);
    void SetJsonOutput();

    // Throws InvalidTaskIdentifierException for an unknown task and ozu::CheckResultFailedException when
    // the task manager cannot be had or fails; a positive result of the service is the result code.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    ozu::types::string16_t m_task;
    bool m_jsonOutput = false;
};

}  // namespace qel::remote_actions
