#pragma once

// SetSchedule: `-T --set-schedule <task id or name> <--file <file> | <key>=<value>...> [--json]`.
// Sends a change of the task's schedule to the task manager, which validates and applies it: named
// values only from the command line, the whole schedule from a file (settings text, or JSON with
// --json). The file is read here, with the tool's own permissions. Made by its parser through the
// local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "qel_common/settings_tools/settings_change_list.h"

namespace qel::remote_actions {

class SetSchedule : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                    public ozu::object::Ifaces<IAction> {
public:
    explicit SetSchedule(ozu::IServiceLocator* locator);

    // The command for the task as typed, the file (empty: none), the items of the command line and
    // the JSON flag of the file. Throws InternalOzuException when it cannot be made and std::bad_cast
    // for a task that is no text in the locale's encoding.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& task,
                                         const std::string& file, settings::SettingsChangeList&& changes,
                                         bool json);

    void SetTask(const std::string& task);
    void SetFile(const std::string& file);
    void SetScheduleList(settings::SettingsChangeList&& changes);
    void SetJsonFile();

    const ozu::types::string16_t& Task() const { return m_task; }
    const ozu::types::string8_t& File() const { return m_file; }
    const settings::SettingsChangeList& Changes() const { return m_changes; }
    bool JsonFile() const { return m_json; }

    // An empty text once the schedule is changed. Throws TaskManagementException for an unknown task
    // and a task without a schedule, InvalidScheduleException for a file that is missing or
    // unreadable, for nothing to set and for a change the task manager refuses (with its reasons),
    // TaskBlockedByPolicyException, ActionInvalidResultException for any other refusal and
    // ozu::CheckResultFailedException when the task manager cannot be had.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    ozu::types::string16_t m_task;
    ozu::types::string8_t m_file;
    settings::SettingsChangeList m_changes;
    bool m_json = false;
};

}  // namespace qel::remote_actions
