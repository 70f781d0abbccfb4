#pragma once

// SetSettings: `-T --set-settings <task id or name> <--file <file> | --add-path <path> | --del-path
// <path> | --add-exclusion <exclusion> | --del-exclusion <exclusion> | <key>=<value>...>
// [--set-to-default] [--accept] [--json]`, the settings of one task changed by key=value items, by a
// settings file (JSON with --json), by edits of a scan task's paths and exclusions, or reset to their
// defaults; --accept confirms settings that the service reports as potentially insecure.

#include <map>
#include <string>

#include "ozu/strings/string.h"
#include "qel_common/settings/scan_settings_change_list.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/types/task_info.h"
#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

// The edits of a scan task, by option word ("--add-exclusion", "--add-path", "--del-exclusion",
// "--del-path") in byte order and within one word in command-line order: the order they apply in.
using ScanSettingsSubActions = std::multimap<std::string, std::string>;

class SetSettings : public SettingsFileAction {
public:
    explicit SetSettings(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    // The command for the task with the file, the flags, the items and the edits. Throws
    // InternalOzuException "Cannot create instance" when the object cannot be made, std::bad_cast for
    // a task that is no text in the locale's encoding.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& task,
                                         const std::string& file, bool setToDefault, bool accept, bool json,
                                         settings::SettingsChangeList& changes,
                                         ScanSettingsSubActions& subActions);

    // The task id or name typed in the locale's encoding; throws std::bad_cast for bytes that are no
    // text in it.
    void SetTask(const std::string& task);
    // Take the list and the edits over.
    void SetSettingList(settings::SettingsChangeList&& changes);
    void SetSubActionsList(ScanSettingsSubActions&& subActions);
    void SetToDefault(bool setToDefault) { m_setToDefault = setToDefault; }
    void SetAccept(bool accept) { m_accept = accept; }
    void SetJson(bool json) { m_json = json; }

    const ozu::types::string16_t& Task() const { return m_task; }
    const settings::SettingsChangeList& SettingList() const { return m_changes; }
    const ScanSettingsSubActions& SubActions() const { return m_subActions; }
    bool ToDefault() const { return m_setToDefault; }
    bool Accept() const { return m_accept; }
    bool Json() const { return m_json; }

    // Appends the edits, grouped by option word in byte order, each group in command-line order.
    void ConstructSettings(settings::ScanSettingsChangeList& edits) const;

    // Changes the task's settings, or resets them: code 0, with the service's warnings as the text.
    // Throws TaskManagementException for an unknown task, InvalidSettingsException for a task type
    // without settings, a bad file, edits for a task that takes none and changes that do not
    // validate, SettingsBlockedByPolicyException and TaskBlockedByPolicyException for what the policy
    // locks, ExplicitAcceptRequiredException, InvalidTaskStateException for a task that is not
    // stopped, ActionInvalidResultException for any other failure and ozu::CheckResultFailedException
    // without a task manager.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    // The list to send for the task: the file's, the items or the edits; empty for a reset.
    settings::SettingsChangeList ChangesFor(const core::TaskInfo& task) const;

    ozu::types::string16_t m_task;
    settings::SettingsChangeList m_changes;
    ScanSettingsSubActions m_subActions;
    bool m_setToDefault = false;
    bool m_accept = false;
    bool m_json = false;
};

}  // namespace qel::remote_actions
