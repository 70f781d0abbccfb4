/*
 * Asks the service to stop a task and, once the request is accepted, waits until an event reports
 * it stopped. Exec subscribes first and sends the request inside the WhileSubscribed call;
 * HandleEvent ends the wait through Stop() when the Stopped state arrives. Any other answer skips
 * the wait and goes through kStopResults.
 */
#include "remote_actions/tasks/stop_task.h"

#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {
namespace {

// The answers other than an accepted stop, which the command waits for.
const ResultMessage kStopResults[] = {
    {task_manager::kFailedWhileStarting, Outcome::Done, Msg::CannotStopFailedTask},
    {ozu::eFail, Outcome::TaskManagement, Msg::CannotStopTask},
    {ozu::eNotFound, Outcome::InvalidTaskIdentifier, Msg::TaskNotFound1, Argument::Subject},
    {task_manager::kInvalidTaskState, Outcome::InvalidTaskState, Msg::CannotStopNonStartedTask},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::CannotStopBlockedByPolicy},
    {ozu::sFalse, Outcome::InvalidResult, Msg::UnknownError1, Argument::Code},  // any other code
};

}  // namespace

CommandResult StopTask::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");

    EventFilter filter;
    AddTaskCondition(filter, *taskManager, Task());
    // Without -W state changes are enough, as HandleEvent acts on nothing else; with -W no type is
    // added, so that the other events are printed too.
    if (!WaitsForEvents()) {
        filter.AddEventType(types::EventName::TaskStateChanged, true);
    }
    return WhileSubscribed(remote, filter, [&] {
        const result_t stopped = taskManager->StopTask(Task(), {});
        TraceRequestResult("stop task", stopped);
        CommandResult result;
        if (stopped == ozu::sOk) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "waiting for TaskStateChanged:Stopped event");
            result.code = Wait(remote);
            // With -W the printed events are the output, so the text stays empty.
            if (!WaitsForEvents()) {
                result.text = TranslationInnards::Tr(Msg::TaskStopped, 0) + "\n";
            }
            return result;
        }
        // kFailedWhileStarting has the outcome Done and not an error, so a text can come back
        // here, which then needs its line end.
        result = ApplyResultMessage(kStopResults, stopped, control::ShownText(Task()));
        result.text += '\n';
        return result;
    });
}

result_t StopTask::HandleEvent(const Event& event) {
    ShowEvent(event, __PRETTY_FUNCTION__);
    // An event of another type gives nullopt, which never equals Stopped, so the wait goes on.
    if (TaskStateOf(event, "Internal server error (1)") == types::TaskState::Stopped) {
        Stop();
    }
    return ozu::sOk;
}

}  // namespace qel::remote_actions
