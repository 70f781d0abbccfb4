#include "remote_actions/tasks/create_task.h"

#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "remote_actions/settings/settings_file.h"

namespace qel::remote_actions {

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
    task.settings = std::move(settings);
    SettingsValidationResult validation;
    const result_t result = taskManager->CreateTask(task, validation, {});
    if (OZU_FAILED(validation.result)) {
        throw InvalidSettingsException(control::ShownMessages(validation.messages));
    }
    switch (result) {
        case ozu::eAlreadyDone:
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Task '" << m_task << "' already exists");
            throw TaskManagementException(
                TrFormat(Msg::TaskAlreadyExist2, 0, control::ShownText(m_task), std::to_string(task.taskId)));
        case ozu::eInvalidArgument:
            throw TaskManagementException(
                TrFormat(Msg::CannotCreateTaskWithType1, 0, control::ShownText(m_type)));
        case task_manager::kBlockedByPolicy:
            throw TaskBlockedByPolicyException(TranslationInnards::Tr(Msg::CreateTaskBlockedByPolicy, 0));
        case task_manager::kRefusedByPlatform:
            throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotCreateTask, 0), result);
        default:
            break;
    }
    if (OZU_FAILED(result)) {
        throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(result)),
                                           result);
    }
    return {TrFormat(Msg::TaskCreated1, 0, std::to_string(task.taskId)) + "\n", result};
}

void CreateTask::MergeFile(ozu::any_struct_t& settings) const {
    settings::SettingsChangeList changes;
    LoadSettingsFile(GetServiceLocator(), m_file, m_json, changes);
    // The list is meant for the record it is applied to.
    changes.serId = settings.meta() != nullptr ? settings.meta()->id : 0;
    ValidationMessages messages;
    if (OZU_FAILED(tools::UpdateSettings(GetServiceLocator(), settings, changes, settings, messages))) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot update current settings from change list");
        throw InvalidSettingsException(control::ShownMessages(messages));
    }
}

}  // namespace qel::remote_actions
