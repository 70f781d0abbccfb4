#pragma once

// StopTask: `-T --stop-task <task> [-W]`. Subscribes to the task's events, asks the task manager to
// stop the task and waits until it has stopped, printing every event with -W. Made by its parser
// through the local locator, run once on the run's thread.

#include "remote_actions/tasks/task_follower.h"

namespace qel::remote_actions {

class StopTask : public TaskFollower {
public:
    explicit StopTask(ozu::IServiceLocator* locator) : TaskFollower(locator) {}

    // Throws the task exceptions of the stop request's failure codes and ozu::CheckResultFailedException
    // when the service cannot be asked.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ~StopTask() = default;

    result_t HandleEvent(const Event& event) override;
};

}  // namespace qel::remote_actions
