#pragma once
// qel::SettingsImport: the import of a whole settings change list as the product's settings export
// writes it (a Version line, then the [AppSettings], [ContainerSettings] and [NetSettings] sections and
// one [Tasks.item_NNNN] section a task, with its Name, Type, Settings and Schedule), split by the records it
// holds. The application settings are imported first (before the control socket opens, at a first
// start after an upgrade), then the network and container settings, as the product itself, without a
// policy check, then the settings of the tasks. A plain value: the thread that uses it alone.

#include <string>
#include <vector>

#include "ozu/rtl/object.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel {

class SettingsImport {
public:
    // Reads the file at path and splits it: sOk; sFalse when there is no such file (nothing to import);
    // the reader's failure, or Split's, otherwise.
    result_t Load(ozu::IServiceLocator* locator, const std::string& path);

    // Splits an exported list by its records: sOk; 0x8000005B for settings of a newer version than the
    // product's; 0x8000005E for an entry of no record it imports and for a task without a name or
    // type. Nothing is kept on failure.
    result_t Split(const settings::SettingsChangeList& all);

    // Whether every part applies to the settings the handlers hold now, without changing them: sOk, or
    // 0x8000005E with the messages of the first part that does not.
    result_t Check(ozu::IServiceLocator* locator, const IAppSettingsHandler& app,
                   const INetSettingsHandler& net, const IContainerSettingsHandler& containers,
                   ValidationMessages& messages) const;

    // Whether the settings of every task apply, without changing them: to the task's own settings when
    // the task manager has a task of that name, which must be of the same type; else to the defaults
    // of the type, which must be one the task manager creates. sOk, or 0x8000005E with the messages of
    // the first task whose settings do not apply.
    result_t CheckTasks(ozu::IServiceLocator* locator, IQelTaskManager& tasks,
                        ValidationMessages& messages) const;

    // Each returns the first failing import's code; sOk, or sFalse when there was nothing to import.
    // statementAccepted is the answer to the cloud-network statement that the application settings'
    // import goes with.
    result_t ImportInitial(IAppSettingsHandler& handler, ValidationMessages& messages,
                           bool statementAccepted = false) const;
    result_t ImportFinal(INetSettingsHandler& net, IContainerSettingsHandler& containers,
                         ValidationMessages& messages) const;
    // Changes each task's settings, and its schedule where the part has one; a task the task manager
    // does not have is created with them.
    result_t ImportTasks(ozu::IServiceLocator* locator, IQelTaskManager& tasks,
                         ValidationMessages& messages) const;

    // The part of each record, for the policy's look at them.
    const settings::SettingsChangeList& AppPart() const noexcept { return m_appSettings; }
    const settings::SettingsChangeList& NetPart() const noexcept { return m_netSettings; }
    const settings::SettingsChangeList& ContainerPart() const noexcept { return m_containerSettings; }
    bool HasTasks() const noexcept { return !m_tasks.empty(); }

private:
    // One task's part: its settings as a list that describes them whole, and the changes to its
    // schedule (none in an export of an earlier version).
    struct TaskPart {
        ozu::types::string16_t name;
        ozu::types::string16_t type;
        settings::SettingsChangeList settings;
        settings::SettingsChangeList schedule;
    };

    // The record that the part's settings make of what the task, or a new one of its type, holds now,
    // in merged; exists tells which. 0x8000005E when they do not apply.
    result_t MergeTask(ozu::IServiceLocator* locator, IQelTaskManager& tasks, const TaskPart& part,
                       ozu::any_struct_t& merged, bool& exists, ValidationMessages& messages) const;

    settings::SettingsChangeList m_appSettings;
    settings::SettingsChangeList m_containerSettings;
    settings::SettingsChangeList m_netSettings;
    std::vector<TaskPart> m_tasks;
};

}  // namespace qel
