/*
 * Turns a task name, a type and an optional settings file into a new task of the service. The
 * setters only store what the parser gives; Exec builds the default settings for the type, lets
 * MergeFile change them and sends the finished record with CreateTask. A step that fails throws,
 * so a bad type or file ends the command before the task manager is asked for. Only the last step
 * uses the remote locator; the earlier ones go through GetServiceLocator().
 */
#include "remote_actions/tasks/create_task.h"

#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "remote_actions/settings/settings_file.h"

namespace qel::remote_actions {

namespace {

// The task manager's refusals of the new task, whose texts take the task, the id the call gave it and
// the type; the last row takes every failure no other row names.
const ResultMessage kCreationRefusals[] = {
    {ozu::eAlreadyDone, Outcome::TaskManagement, Msg::TaskAlreadyExist2, Argument::Subject,
     "Task already exists: "},
    {ozu::eInvalidArgument, Outcome::TaskManagement, Msg::CannotCreateTaskWithType1, Argument::LastSubject},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::CreateTaskBlockedByPolicy},
    {task_manager::kRefusedByPlatform, Outcome::InvalidResult, Msg::CannotCreateTask},
    {ozu::eFail, Outcome::InvalidResult, Msg::UnknownError1, Argument::Code},  // any other
};

}  // namespace

void CreateTask::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_task = task;
}

void CreateTask::SetType(const ozu::types::string16_t& type) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_type = type;
}

void CreateTask::SetFile(const std::string& file) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_file = ozu::types::string8_t(file.data(), file.size());
}

void CreateTask::SetJsonOutput() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_json = true;
}

CommandResult CreateTask::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::any_struct_t settings;
    // A failure here, whatever its code, is reported as an unknown type.
    if (OZU_FAILED(tools::MakeDefaultTaskSettings(GetServiceLocator(), m_task, m_type, settings))) {
        throw TaskManagementException(TrFormat(Msg::UnknownTaskType1, 0, control::ShownText(m_type)));
    }
    if (!m_file.empty()) {
        MergeFile(settings);
    }

    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    core::TaskInfo task;
    task.taskName = m_task;
    task.taskType = m_type;
    task.taskState = types::TaskState::Unknown;
    // The record is moved, not copied, so `settings` must not be read past this line.
    task.settings = std::move(settings);
    SettingsValidationResult validation;
    const result_t result = taskManager->CreateTask(task, validation, {});
    // The validation verdict is tested before the call's own result, because it brings messages of
    // its own, which a row of kCreationRefusals would not show.
    if (OZU_FAILED(validation.result)) {
        throw InvalidSettingsException(control::ShownMessages(validation.messages));
    }
    if (OZU_FAILED(result)) {
        // The row is looked up here because its trace prefix is needed before the throw. Only the
        // eAlreadyDone row gives one: a second task "scan" traces "Task already exists: scan".
        const ResultMessage& refusal = FindResultMessage(kCreationRefusals, result);
        if (refusal.trace != nullptr) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, refusal.trace << m_task);
        }
        ThrowResultMessage(refusal,
                           ResultText(refusal, result, control::ShownText(m_task),
                                      std::to_string(task.taskId), control::ShownText(m_type)),
                           result);
    }
    // A result that OZU_FAILED lets pass counts as created and is handed on as the command's code,
    // not replaced by ozu::sOk.
    return {TrFormat(Msg::TaskCreated1, 0, std::to_string(task.taskId)) + "\n", result};
}

void CreateTask::MergeFile(ozu::any_struct_t& settings) const {
    settings::SettingsChangeList changes;
    LoadSettingsFile(GetServiceLocator(), m_file, m_json, changes);
    // The list is meant for the record it is applied to.
    changes.serId = settings.meta() != nullptr ? settings.meta()->id : 0;
    ValidationMessages messages;
    // `settings` is both the base and the destination, so on success the caller's record holds the
    // merged values.
    if (OZU_FAILED(tools::UpdateSettings(GetServiceLocator(), settings, changes, settings, messages))) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot update current settings from change list");
        throw InvalidSettingsException(control::ShownMessages(messages));
    }
}

}  // namespace qel::remote_actions
