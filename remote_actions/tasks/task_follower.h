#pragma once

// TaskFollower: the base of the commands that set a task of the service going and follow it through its
// events until it reaches the state they wait for: task start and stop, which name their task on the
// command line and print every event with -W, and the file and container scans, which follow the task
// that their factory made. The command is its own event receiver; it subscribes before the request that
// sets the task going, so that no event of the task is missed, and unsubscribes on every way out
// (WhileSubscribed).
// A following command is a TaskFollower with its own Exec and HandleEvent (and HandleInterrupt, when an
// interruption must do more than end the wait):
//
//   CommandResult StopTask::Exec(ozu::IServiceLocator* remote) {
//       ... the task manager, the filter of the task's events ...
//       return WhileSubscribed(remote, filter, [&] {
//           ... the stop request, its refusals thrown ...
//           return CommandResult{text, Wait(remote)};
//       });
//   }
//   result_t StopTask::HandleEvent(const Event& event) {
//       ShowEvent(event, __PRETTY_FUNCTION__);
//       if (TaskStateOf(event, "Internal server error (1)") == types::TaskState::Stopped) {
//           Stop();
//       }
//       return ozu::sOk;
//   }
//
// Threads and requirements as for ISubscription: everything but the delivery of events runs on the
// command's thread; the local locator gives an allocator and a tracer.

#include <cstdint>
#include <iostream>
#include <optional>

#include "control/command_interfaces/action.h"
#include "ozu/strings/string.h"
#include "remote_actions/subscription/isubscription.h"

namespace qel::remote_actions {

class TaskFollower : public IAction, public ISubscription {
public:
    using InterfaceList = ozu::object::InterfaceList<IAction, IRemoteEventsReceiver>;

    // One name for the operations that both views share.
    uint32_t AddRef() override = 0;
    uint32_t Release() override = 0;
    result_t QueryInterface(ozu::iid_t iid, void** out) override = 0;

    // The task id or name as typed, for the commands that name their task.
    void SetTask(const ozu::types::string16_t& task);
    // -W: every event of the task is printed.
    void SetWaitEvents(bool waitEvents);
    // Where events go; standard output unless a test says otherwise.
    void SetOutput(std::ostream& out) { m_out = &out; }

protected:
    explicit TaskFollower(ozu::IServiceLocator* locator) : ISubscription(locator) {}
    ~TaskFollower() = default;

    // Traces "<request> finished with result 0x<code>".
    void TraceRequestResult(const char* request, result_t result) const;

    // Renders the event as the control tool prints it and traces it after `handler`; with -W also
    // prints it, with a line end.
    void ShowEvent(const Event& event, const char* handler) const;

    // The state that a TaskStateChanged event reports; nothing for any other event. A state event
    // without a readable state traces "Cannot get task state" and throws std::runtime_error with
    // `failure`.
    std::optional<std::uint64_t> TaskStateOf(const Event& event, const char* failure) const;

    const ozu::types::string16_t& Task() const noexcept { return m_task; }
    bool WaitsForEvents() const noexcept { return m_waitEvents; }
    std::ostream& Out() const noexcept { return *m_out; }

private:
    ozu::types::string16_t m_task;
    bool m_waitEvents = false;
    std::ostream* m_out = &std::cout;
};

}  // namespace qel::remote_actions
