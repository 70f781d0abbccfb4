#pragma once

// ScanCommand: what the file and the container scans share. Each asks a scan factory of the service
// for a one-off task, subscribes to that task's own events, starts it, waits until the task reports
// that it has stopped and shows the task's statistics. SIGINT or SIGTERM asks the task to stop once; the
// wait goes on until the task's Stopped event. Threads and requirements as for TaskFollower.

#include <ostream>

#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/task_manager/scan_tasks.h"
#include "remote_actions/tasks/task_follower.h"

namespace qel::remote_actions {

class ScanCommand : public TaskFollower {
protected:
    explicit ScanCommand(ozu::IServiceLocator* locator) : TaskFollower(locator) {}
    ~ScanCommand() = default;

    // The factory's refusal of a task, thrown: 0x80000067 and the limit of scans as task errors, any
    // other code as ActionInvalidResultException "Could not create task"; traced "Task already
    // exists" or "Cannot create task" unless traced is false.
    [[noreturn]] void ThrowCreationRefused(result_t result, bool traced = true) const;

    // Subscribes to the task's events, starts it and waits until it has stopped; unsubscribes on every
    // way out. Throws ozu::CheckResultFailedException ("Cannot get task events subscription", a failed
    // wait), TaskManagementException "Protection is disabled" and ActionInvalidResultException "Failed
    // to start task". The start's result.
    result_t RunTask(ozu::IServiceLocator* remote);

    // Writes the statistics table when the holder carries scan statistics and sets code to
    // 0x2D280049 when something was detected, else 0; otherwise writes "Scan task statistics are not
    // available" and sets code to 0x8000004B: missing statistics are no clean result.
    void ShowStatistics(std::ostream& out, result_t& code) const;

    // A stop the task refused after an interruption.
    virtual void StopRefused(result_t result) const = 0;

    // The command's scan task, held until the command is released.
    ozu::objptr_t<IQelTask> m_task;
    ozu::any_struct_t m_statistics;
    bool m_interrupted = false;

private:
    // A Stopped state event ends the wait; a state event without a state throws "Internal server
    // error".
    result_t HandleEvent(const Event& event) override;
    // Asks the task to stop, once.
    void HandleInterrupt() override;

    const EventFilter m_filter;
};

}  // namespace qel::remote_actions
