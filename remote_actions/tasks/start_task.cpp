/*
 * Starts a task and follows its events in one of three modes: plain, wait (-W) or progress. Exec
 * builds the event filter for the mode, subscribes, sends the start request and waits in Wait,
 * while HandleEvent gets the events and calls Stop() to end that wait. Both read m_showProgress
 * and WaitsForEvents(), so the mode must be set before Exec and stay unchanged while it runs. A
 * new reaction in HandleEvent also needs its event type in the filter of the mode.
 */
#include "remote_actions/tasks/start_task.h"

#include <algorithm>
#include <iomanip>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/types/task_types.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

namespace {

using types::AdditionalName;
using types::EventName;
using types::TaskState;

// Tasks of a type without progress are refused the progress mode; an unknown type is left to the run.
bool HasNoProgress(const ozu::types::string16_t& taskType) {
    const types::TaskTraits* traits = types::FindTaskTraits(taskType.view());
    return traits != nullptr && !traits->progress;
}

const ResultMessage kStartFailures[] = {
    {ozu::eNotFound, Outcome::InvalidTaskIdentifier, Msg::TaskNotFound1, Argument::Subject},
    {ozu::eAlreadyDone, Outcome::TaskManagement, Msg::CannotStartMultipleUpdateTasksAtTheSameTime},
    {task_manager::kInvalidTaskState, Outcome::InvalidTaskState, Msg::CannotStartNonStoppedTask},
    {task_manager::kProtectionDisabled, Outcome::TaskManagement, Msg::CannotStartProtectionDisabled},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::CannotStartBlockedByPolicy},
    {ozu::eFail, Outcome::InvalidResult, Msg::CannotStartTask},  // any other code
};

// Fifty dashes in brackets, so one character stands for 2 percent; DrawPercentage relies on these
// numbers.
const std::string kProgressBar = "[" + std::string(50, '-') + "]";

}  // namespace

void StartTask::SetShowProgress(bool showProgress) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_showProgress = showProgress;
}

CommandResult StartTask::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");

    EventFilter filter;
    if (m_showProgress) {
        ozu::types::string16_t taskType;
        // The type is asked for before the start request, so --progress on a task without progress
        // is refused with nothing started.
        OZU_CHECK_RESULT(taskManager->GetTaskType(Task(), taskType), "Cannot get task type");
        if (HasNoProgress(taskType)) {
            throw InvalidSyntaxException(TrFormat(Msg::WrongOption1, 0, "--progress"));
        }
        for (const auto type : {EventName::ODSProgressChanged, EventName::TaskStateChanged,
                                EventName::UpdateProgressChanged, EventName::UpdateError}) {
            filter.AddEventType(type, true);
        }
    } else if (!WaitsForEvents()) {
        // Wait mode adds no event type, because a type condition would narrow the events it has to
        // print.
        filter.AddEventType(EventName::TaskStateChanged, true);
    }
    AddTaskCondition(filter, *taskManager, Task());

    return WhileSubscribed(remote, filter, [&] {
        const result_t started = taskManager->StartTask(Task(), {});
        TraceRequestResult("start task", started);
        // Anything but ozu::sOk, a positive code included, is a refusal; the last row of
        // kStartFailures catches the codes without a row of their own.
        if (started != ozu::sOk) {
            ThrowStartFailure(started);
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "waiting for task events");
        CommandResult result;
        if (WaitsForEvents()) {
            Out() << TranslationInnards::Tr(Msg::WaitingEventManager, 0) << std::endl;
            result.code = Wait(remote);
        } else if (m_showProgress) {
            Out() << TranslationInnards::Tr(Msg::TaskProgress, 0) << '\n'
                  << kProgressBar << "  0%" << std::flush;
            result.code = Wait(remote);
        } else {
            result.text = TranslationInnards::Tr(Msg::TaskStarted, 0) + "\n";
            result.code = Wait(remote);
            // Only plain mode turns a failed wait into an exception, which also drops the text set
            // above. The other two modes return the code as it is.
            if (OZU_FAILED(result.code)) {
                throw TaskManagementException(TranslationInnards::Tr(Msg::TaskStartFailed, 0));
            }
        }
        return result;
    });
}

void StartTask::ThrowStartFailure(result_t result) const {
    ThrowResultMessage(kStartFailures, result, control::ShownText(Task()));
}

result_t StartTask::HandleEvent(const Event& event) {
    ShowEvent(event, __PRETTY_FUNCTION__);
    if (m_showProgress) {
        if (event.type == EventName::UpdateProgressChanged || event.type == EventName::ODSProgressChanged) {
            DrawProgress(event);
        } else {
            OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                      "Unexpected event: " << static_cast<uint32_t>(event.type));
        }
    }
    if (event.type == EventName::UpdateError) {
        return 1;
    }
    const std::optional<uint64_t> state = TaskStateOf(event, "Internal server error (3)");
    // Started ends the wait only in plain mode; the other modes go on to Stopped. An event of
    // another type gives nullopt, which equals neither state.
    if (state == TaskState::Started && !WaitsForEvents() && !m_showProgress) {
        Stop();
    } else if (state == TaskState::Stopped) {
        if (m_showProgress) {
            DrawPercentage(100);
            Out() << '\n' << std::flush;
        }
        Stop();
    }
    return ozu::sOk;
}

void StartTask::DrawProgress(const Event& event) {
    for (const AdditionalField& field : event.additionalFields) {
        if (field.name == AdditionalName::UpdateProgress || field.name == AdditionalName::ODSProgress) {
            if (const std::optional<uint64_t> percent = FieldNumber(field.data)) {
                // The cap comes before the cast: 4294967301 cut to 32 bits would become 5, but
                // capped first it becomes 100.
                DrawPercentage(static_cast<uint32_t>(std::min<uint64_t>(*percent, 100)));
            }
            return;
        }
    }
}

void StartTask::DrawPercentage(uint32_t percent) {
    std::string bar = kProgressBar;
    // Integer division rounds down: 37 gives 1850 / 100 = 18 marks. With percent at most 100,
    // `done` is at most 50, so the replacement, which starts after '[', never reaches ']'.
    const size_t done = 50 * percent / 100;
    bar.replace(1, done, done, '#');
    // The padded number keeps the line at 56 characters, so each redraw covers the one before; 7
    // is shown as "  7%".
    Out() << '\r' << bar << std::setw(3) << std::setfill(' ') << percent << '%' << std::flush;
}

}  // namespace qel::remote_actions
