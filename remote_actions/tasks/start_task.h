#pragma once

// StartTask: `-T --start-task <task> [--progress] [-W]`. Subscribes to the task's events, asks the task
// manager to start the task and follows it: plain mode until it has started, wait mode (-W) printing
// every event until it has stopped, progress mode drawing a progress bar until it has stopped. Made by
// its parser through the local locator, run once on the run's thread.

#include <cstdint>

#include "remote_actions/tasks/task_follower.h"

namespace qel::remote_actions {

class StartTask : public TaskFollower {
public:
    explicit StartTask(ozu::IServiceLocator* locator) : TaskFollower(locator) {}

    // --progress; the parser never sets it together with -W. The bar goes to the output.
    void SetShowProgress(bool showProgress);

    // Throws the task exceptions of the start request's failure codes, InvalidSyntaxException for
    // --progress on a task type without progress, and ozu::CheckResultFailedException when the service
    // cannot be asked.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ~StartTask() = default;

    result_t HandleEvent(const Event& event) override;

private:
    // Throws the exception that a non-zero start result stands for.
    [[noreturn]] void ThrowStartFailure(result_t result) const;
    void DrawProgress(const Event& event);
    void DrawPercentage(uint32_t percent);

    bool m_showProgress = false;
};

}  // namespace qel::remote_actions
