#pragma once

// GetSettingsJson: `-T --get-settings`, the task's settings as JSON (task_settings_output.h).

#include "remote_actions/settings/task_settings_output.h"

namespace qel::remote_actions {

class GetSettingsJson : public TaskSettingsOutput {
public:
    explicit GetSettingsJson(ozu::IServiceLocator* locator) : TaskSettingsOutput(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& task,
                                         const std::string& file, std::vector<std::string>&& names) {
        return CreateFor<GetSettingsJson>(locator, task, file, std::move(names));
    }

    // The task's settings as JSON ("{}" for a task without settings): the task manager's code, and the
    // text or nothing after writing it into the file. Throws what FetchSettings and WriteRecord throw.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
