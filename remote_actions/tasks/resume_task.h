#pragma once

// ResumeTask: `-T --resume-task <task id or name>`, one request that the task manager resumes the
// task; the command does not wait for it (task_suspension.h).

#include <string>

#include "remote_actions/tasks/task_suspension.h"

namespace qel::remote_actions {

class ResumeTask : public TaskSuspension {
public:
    explicit ResumeTask(ozu::IServiceLocator* locator);

    // The command for the task as typed, in the locale's encoding (as TaskSuspension::CreateWithTask).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& task);

protected:
    ~ResumeTask() = default;
};

}  // namespace qel::remote_actions
