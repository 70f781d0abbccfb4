/*
 * Sends a new schedule for one task to the task manager, taken from a file or from changes given
 * one by one. Exec makes sure that the task is known, settles where the changes come from, and
 * submits them in a single call. The task manager validates them, and its messages become the text
 * of the exception. Success gives an empty text and the manager's own code.
 */
#include "remote_actions/schedules/set_schedule.h"

#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/create_action/create_action.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "remote_actions/settings/settings_file.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

namespace {

// The task manager's refusals of the schedule other than a schedule that does not validate, whose
// reasons the call returns; the last row takes every failure no other row names.
const ResultMessage kScheduleRefusals[] = {
    {ozu::eNotSupported, Outcome::TaskManagement, Msg::ScheduleNotSupported, Argument::None,
     "Schedule not supported for task "},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::SetScheduleSettingsBlockedByPolicy1,
     Argument::Subject},
    {task_manager::kRefusedByPlatform, Outcome::InvalidResult, Msg::CannotSetSchedulle},
    {ozu::eFail, Outcome::InvalidResult, Msg::UnknownError1, Argument::Code},  // any other
};

}  // namespace

SetSchedule::SetSchedule(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

ozu::objptr_t<IAction> SetSchedule::Create(ozu::IServiceLocator* locator, const std::string& task,
                                           const std::string& file, settings::SettingsChangeList&& changes,
                                           bool json) {
    ozu::objptr_t<SetSchedule> command = control::CreateAction<SetSchedule>(locator);
    // Task, file and changes are handed over without a check that there is something to set; Exec
    // does that when it runs.
    command->SetTask(task);
    command->SetFile(file);
    command->SetScheduleList(std::move(changes));
    if (json) {
        command->SetJsonFile();
    }
    return command;
}

void SetSchedule::SetTask(const std::string& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Converted from the locale's encoding while the command is being made, so a name that cannot
    // be converted fails before the service is contacted.
    m_task = ozu::text::NativeToUtf16(task);
}

void SetSchedule::SetFile(const std::string& file) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_file = ozu::types::string8_t(file.data(), file.size());
}

void SetSchedule::SetScheduleList(settings::SettingsChangeList&& changes) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_changes = std::move(changes);
}

void SetSchedule::SetJsonFile() {
    m_json = true;
}

CommandResult SetSchedule::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    core::TaskInfo info;
    // Asked just to learn whether the task is known; info is not used afterwards. Coming first, it
    // reports an unknown task even when the file is unusable as well.
    if (const result_t found = taskManager->GetTaskInfo(m_task, info, {}); OZU_FAILED(found)) {
        // At this step ozu::eNotSupported is reported as an unknown task, whereas from SetSchedule
        // below the same code means that the task takes no schedule.
        if (found == ozu::eNotFound || found == ozu::eNotSupported) {
            throw TaskManagementException(TrFormat(Msg::TaskDoesNotExist1, 0, control::ShownText(m_task)));
        }
        // The code goes into the message as a signed number: 0x80000067 becomes -2147483545.
        throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(found)),
                                           found);
    }
    // The file wins over changes given one by one, which are discarded. The JSON flag matters in
    // this branch alone.
    if (!m_file.empty()) {
        // The file describes the whole schedule: its list carries the replace flag.
        m_changes = {};
        LoadSettingsFile<InvalidScheduleException>(GetServiceLocator(), m_file, m_json, m_changes);
    } else if (settings::IsEmpty(m_changes)) {
        // With neither a file nor a change there is nothing to send, so the task manager is not
        // asked to set an empty schedule.
        throw InvalidScheduleException(TranslationInnards::Tr(Msg::CannotParseSettings, 0));
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "new schedule:");
    // Traced after the source is settled and before the call, so the trace shows what was sent
    // even when it is refused.
    for (const settings::SettingsChange& change : m_changes.changes) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, change.name.c_str() << " = " << change.value.c_str());
    }

    ValidationMessages messages;
    const result_t result = taskManager->SetSchedule(m_task, m_changes, messages, {});
    // Handled apart from the table, which has no row of its own for this code: the last row would
    // take it, and the reasons in messages would be lost.
    if (result == ozu::eInvalidArgument) {
        const std::string reasons = control::ShownMessages(messages);
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Validation error: " << reasons);
        throw InvalidScheduleException(reasons);
    }
    if (OZU_FAILED(result)) {
        const ResultMessage& refusal = FindResultMessage(kScheduleRefusals, result);
        if (refusal.trace != nullptr) {
            // The task's name is appended, which is why the trace text in the table ends with a
            // space.
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, refusal.trace << m_task);
        }
        ThrowResultMessage(refusal, ResultText(refusal, result, control::ShownText(m_task)), result);
    }
    return {std::string(), result};
}

}  // namespace qel::remote_actions
