/*
 * Changes the settings of one task, or resets them to their defaults, through the task manager.
 * Exec first looks the task up, because its type decides whether settings can be set at all and
 * whether path and exclusion options apply. ChangesFor then builds one change list from a single
 * source, and the task manager validates and applies it. The validation verdict is judged before
 * the call's own code, so that its messages reach the user. Create must fill in the command before
 * Exec runs.
 */
#include "remote_actions/settings/set_settings.h"

#include <map>
#include <string_view>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/settings/scan_settings_change_list.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/types/result_codes.h"
#include "qel_common/types/task_types.h"
#include "remote_actions/settings/settings_file.h"

namespace qel::remote_actions {

namespace {

// Whether the type's row grants what the command asks of it; an unknown type grants nothing.
bool TypeGrants(const ozu::types::string16_t& type, bool types::TaskTraits::*column) {
    // The caller picks the trait by member pointer: Exec asks for settable, ChangesFor for
    // scopeEdits. The null test must come before the access.
    const types::TaskTraits* traits = types::FindTaskTraits(type.view());
    return traits != nullptr && traits->*column;
}

std::string InvalidResultText(result_t result) {
    return TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(result));
}

// The task manager's refusals of the change; the last row takes every failure no other row names.
const ResultMessage kChangeRefusals[] = {
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::SetTaskSettingsBlockedByPolicy1,
     Argument::Subject},
    {ozu::eNotFound, Outcome::TaskManagement, Msg::TaskNotFound1, Argument::Subject},
    {task_manager::kInvalidTaskState, Outcome::InvalidTaskState, Msg::CannotApplySettingsForNonStoppedTasks},
    {ozu::eFail, Outcome::InvalidResult, Msg::UnknownError1, Argument::Code,
     "Calling TaskManager::SetSettings failed"},  // any other
};

}  // namespace

ozu::objptr_t<IAction> SetSettings::Create(ozu::IServiceLocator* locator, const std::string& task,
                                           const std::string& file, bool setToDefault, bool accept, bool json,
                                           settings::SettingsChangeList& changes,
                                           ScanSettingsSubActions& subActions) {
    auto command = control::CreateAction<SetSettings>(locator);
    command->SetTask(task);
    command->SetFile(file);
    // Both lists are moved out of the caller's variables, which should not be relied on after
    // Create.
    command->SetSettingList(std::move(changes));
    command->SetSubActionsList(std::move(subActions));
    command->SetToDefault(setToDefault);
    command->SetAccept(accept);
    command->SetJson(json);
    return command;
}

void SetSettings::SetTask(const std::string& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_task = ozu::text::NativeToUtf16(task);
}

void SetSettings::SetSettingList(settings::SettingsChangeList&& changes) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_changes = std::move(changes);
}

void SetSettings::SetSubActionsList(ScanSettingsSubActions&& subActions) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_subActions = std::move(subActions);
}

void SetSettings::ConstructSettings(settings::ScanSettingsChangeList& edits) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    using Edit = settings::ScanSettingsChange;
    // Built once, on the first call. The transparent comparison lets find take another string type
    // without making a std::string.
    static const std::map<std::string, std::pair<Edit::Kind, Edit::Action>, std::less<>> kEdits{
        {"--add-path", {Edit::ScanPath, Edit::Add}},
        {"--del-path", {Edit::ScanPath, Edit::Delete}},
        {"--add-exclusion", {Edit::Exclusion, Edit::Add}},
        {"--del-exclusion", {Edit::Exclusion, Edit::Delete}},
    };
    for (const auto& [option, value] : m_subActions) {
        const auto found = kEdits.find(option);
        // An option outside the table is skipped without an error. For example, "--del-path" with
        // "/tmp" becomes a ScanPath Delete edit for "/tmp".
        if (found != kEdits.end()) {
            edits.push_back({found->second.first, found->second.second,
                             ozu::types::string8_t(value.data(), value.size())});
        }
    }
}

settings::SettingsChangeList SetSettings::ChangesFor(const core::TaskInfo& task) const {
    settings::SettingsChangeList changes;
    // The first source present wins and the others are ignored: the file, then the key=value
    // items, then the path and exclusion options. With a file and one item given, only the file
    // counts. With no source the list stays empty.
    if (!File().empty()) {
        LoadSettingsFile(GetServiceLocator(), File(), m_json, changes);
    } else if (!settings::IsEmpty(m_changes)) {
        changes = m_changes;
    } else if (!m_subActions.empty()) {
        // The message names only the first option, which exists because the list is not empty
        // here.
        if (!TypeGrants(task.taskType, &types::TaskTraits::scopeEdits)) {
            throw InvalidSettingsException(TrFormat(Msg::CannotApplyOptionToTask2, 0,
                                                    m_subActions.begin()->first,
                                                    control::ShownText(task.taskName)));
        }
        settings::ScanSettingsChangeList edits;
        ConstructSettings(edits);
        changes.codedTexts = settings::ToCodedTexts(edits);
    }
    return changes;
}

CommandResult SetSettings::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    const std::string shownTask = control::ShownText(m_task);

    core::TaskInfo task;
    const result_t found = taskManager->GetTaskInfo(m_task, task, {});
    // Both codes are shown as an unknown task; any other failure keeps its number.
    if (found == ozu::eNotFound || found == ozu::eNotSupported) {
        throw TaskManagementException(TrFormat(Msg::TaskNotFound1, 0, shownTask));
    }
    if (OZU_FAILED(found)) {
        throw ActionInvalidResultException(InvalidResultText(found), found);
    }
    // Checked before ChangesFor, so a type without settings is refused before any file is read.
    if (!TypeGrants(task.taskType, &types::TaskTraits::settable)) {
        throw InvalidSettingsException(
            TrFormat(Msg::SettingsNotSupportedByTaskType1, 0, control::ShownText(task.taskType)));
    }
    // Built ahead of the branch, so whatever ChangesFor throws ends a reset to defaults as well.
    settings::SettingsChangeList changes = ChangesFor(task);

    std::string text;
    result_t result = ozu::sOk;
    if (m_setToDefault) {
        result = taskManager->SetDefaultSettings(m_task, {});
    } else {
        // Set after ChangesFor, so the acceptance applies whichever source the changes came from.
        changes.explicitAccept = m_accept;
        SettingsValidationResult validation;
        result = taskManager->SetSettings2(m_task, std::move(changes), validation, {});
        // The size refusal is blamed on the file only if there was one; otherwise it goes on to
        // the checks below.
        if (result == ozu::eInvalidSize && !File().empty()) {
            ThrowSettingsFileTooLarge(File());
        }
        const std::string messages = control::ShownMessages(validation.messages);
        // The verdict on the values is separate from result and comes first, as it carries the
        // reasons. The policy case precedes the general failure test to keep its own exception.
        if (validation.result == qel::eBlockedByPolicy) {
            throw SettingsBlockedByPolicyException(messages);
        }
        if (OZU_FAILED(validation.result)) {
            throw InvalidSettingsException(messages);
        }
        // This is a success code, which the failure test above lets through, so it needs its own
        // check.
        if (validation.result == qel::sExplicitAcceptRequired) {
            throw ExplicitAcceptRequiredException(messages);
        }
        // Warnings do not stop the command: the text is kept for the return, and result still
        // decides below.
        if (validation.result == ozu::sFalse) {
            text = TrFormat(Msg::Warning1, 0, messages);
        }
    }

    if (OZU_FAILED(result)) {
        // The last row of the table takes any code not listed, so a row is always found and no
        // null test is needed.
        const ResultMessage& refusal = FindResultMessage(kChangeRefusals, result);
        if (refusal.trace != nullptr) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, refusal.trace);
        }
        ThrowResultMessage(refusal, ResultText(refusal, result, shownTask), result);
    }
    // This applies after a reset too. The line break is added only when a validation warning
    // already stands in the text.
    if (result == task_manager::kRestartRequired) {
        if (!text.empty()) {
            text += '\n';
        }
        text += TranslationInnards::Tr(Msg::Warning, 0) +
                TrFormat(Msg::ConfigurationOptionChanged1, 0, std::string("BackupFolder"));
    }
    // Any success code becomes sOk, so a needed restart shows only in the text.
    return {text, ozu::sOk};
}

}  // namespace qel::remote_actions
