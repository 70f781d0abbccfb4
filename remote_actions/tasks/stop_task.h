#pragma once

// StopTask: `-T --stop-task <task> [-W]`. Subscribes to the task's events, asks the task manager to
// stop the task and waits until it has stopped, printing every event with -W. Made by its parser
// through the local locator, run once on the run's thread.

#include <iostream>

#include "control/command_interfaces/action.h"
#include "ozu/strings/string.h"
#include "remote_actions/subscription/isubscription.h"

namespace qel::remote_actions {

class StopTask : public IAction, public ISubscription {
public:
    using InterfaceList = ozu::object::InterfaceList<IAction, IRemoteEventsReceiver>;

    explicit StopTask(ozu::IServiceLocator* locator);

    // One name for the operations that both views share.
    uint32_t AddRef() override = 0;
    uint32_t Release() override = 0;
    result_t QueryInterface(ozu::iid_t iid, void** out) override = 0;

    // The task id or name as typed.
    void SetTask(const ozu::types::string16_t& task);
    void SetWaitEvents(bool waitEvents);
    // Where events go; standard output unless a test says otherwise.
    void SetOutput(std::ostream& out) { m_out = &out; }

    // Throws the task exceptions of the stop request's failure codes and ozu::CheckResultFailedException
    // when the service cannot be asked.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ~StopTask() = default;

    result_t HandleEvent(const Event& event) override;

private:
    ozu::types::string16_t m_task;
    bool m_waitEvents = false;
    std::ostream* m_out = &std::cout;
};

}  // namespace qel::remote_actions
