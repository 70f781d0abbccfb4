#pragma once

// TaskSettingsOutput: the base of `-T --get-settings <task id or name> [<setting>...] [--file <file>]`,
// the settings of one task shown as settings text (GetSettings), restricted to the settings that the
// names select, or with `--json` as JSON (GetSettingsJson), on standard output or in the file.

#include <string>
#include <utility>
#include <vector>

#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class TaskSettingsOutput : public SettingsFileAction {
public:
    explicit TaskSettingsOutput(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    // The task id or name typed in the locale's encoding. Throws std::bad_cast for bytes that are no
    // text in it.
    void SetTask(const std::string& task);
    // Takes the names over.
    void SetSettingList(std::vector<std::string>&& names);

    const ozu::types::string16_t& Task() const { return m_task; }
    const std::vector<std::string>& SettingList() const { return m_settingList; }

protected:
    // The task's settings from the service's task manager into settings (left empty when the task has
    // none); the task manager's code, zero or positive. Throws TaskManagementException for an unknown
    // task or a service that is not ready, TaskBlockedByPolicyException, ActionInvalidResultException
    // for any other failure and ozu::CheckResultFailedException without a task manager.
    result_t FetchSettings(ozu::IServiceLocator* remote, ozu::any_struct_t& settings) const;

    // A new Command with the file, the task and the names. Throws InternalOzuException "Cannot create
    // instance" when the object cannot be made.
    template <class Command>
    static ozu::objptr_t<IAction> CreateFor(ozu::IServiceLocator* locator, const std::string& task,
                                            const std::string& file, std::vector<std::string>&& names) {
        auto command = CreateWithFile<Command>(locator, file);
        command->SetTask(task);
        command->SetSettingList(std::move(names));
        return command;
    }

private:
    ozu::types::string16_t m_task;
    std::vector<std::string> m_settingList;
};

}  // namespace qel::remote_actions
