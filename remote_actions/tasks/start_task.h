#pragma once

// StartTask: `-T --start-task <task> [--progress] [-W]`. Subscribes to the task's events, asks the task
// manager to start the task and follows it: plain mode until it has started, wait mode (-W) printing
// every event until it has stopped, progress mode drawing a progress bar until it has stopped. Made by
// its parser through the local locator, run once on the run's thread.

#include <iostream>

#include "control/command_interfaces/action.h"
#include "ozu/strings/string.h"
#include "remote_actions/subscription/isubscription.h"

namespace qel::remote_actions {

class StartTask : public IAction, public ISubscription {
public:
    using InterfaceList = ozu::object::InterfaceList<IAction, IRemoteEventsReceiver>;

    explicit StartTask(ozu::IServiceLocator* locator);

    // One name for the operations that both views share.
    uint32_t AddRef() override = 0;
    uint32_t Release() override = 0;
    result_t QueryInterface(ozu::iid_t iid, void** out) override = 0;

    // The task id or name as typed.
    void SetTask(const ozu::types::string16_t& task);
    void SetShowProgress(bool showProgress);
    void SetWaitEvents(bool waitEvents);
    // Where events and the progress bar go; standard output unless a test says otherwise.
    void SetOutput(std::ostream& out) { m_out = &out; }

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

    ozu::types::string16_t m_task;
    bool m_showProgress = false;
    bool m_waitEvents = false;
    std::ostream* m_out = &std::cout;
};

}  // namespace qel::remote_actions
