#pragma once

// TaskSuspension: the base of SuspendTask and ResumeTask (suspend_task.h, resume_task.h), which ask the
// task manager to suspend or resume one task. The service only schedules the change, so the command
// neither subscribes to the task's events nor waits: it reports that the change has been scheduled or
// throws the refusal. A command is its request and the message of each outcome, one table. Made by
// its parser through the local locator (REQUIRES: an allocator and a tracer), run once on the run's
// thread.

#include <span>
#include <string>

#include "control/command_interfaces/action.h"
#include "control/command_interfaces/result_messages.h"
#include "control/create_action/create_action.h"
#include "localization/msg.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "ozu/text/convert.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel::remote_actions {

class TaskSuspension : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                       public ozu::object::Ifaces<IAction> {
public:
    using Request = result_t (IQelTaskManager::*)(const ozu::types::string16_t&,
                                                  const ozu::optional_t<UserCred>&);

    // The request and what each of its results says: a row per code, the last the "failed" row.
    struct Change {
        Request request;
        const char* name;  // for the trace
        std::span<const ResultMessage> results;
    };

    // The task id or name as typed.
    void SetTask(const ozu::types::string16_t& task);

    // The text that the change has been scheduled, with the result code 0. Throws the task exceptions
    // of the refusals and ozu::CheckResultFailedException when the task manager cannot be had.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    TaskSuspension(ozu::IServiceLocator* locator, const Change& change)
        : ObjectRootEx(locator), m_change(change) {}
    ~TaskSuspension() = default;

    // A new Command holding the task typed in the locale's encoding. Throws InternalOzuException when
    // it cannot be made and std::bad_cast for bytes that are not text in that encoding.
    template <class Command>
    static ozu::objptr_t<IAction> CreateWithTask(ozu::IServiceLocator* locator, const std::string& task) {
        ozu::objptr_t<Command> command = control::CreateAction<Command>(locator);
        command->SetTask(ozu::text::NativeToUtf16(task));
        return command;
    }

private:
    const Change& m_change;
    ozu::types::string16_t m_task;
};

}  // namespace qel::remote_actions
