#pragma once

// GetSettings: `-T --get-settings`, the task's settings as settings text (task_settings_output.h).

#include "remote_actions/settings/task_settings_output.h"

namespace qel::remote_actions {

class GetSettings : public TaskSettingsOutput {
public:
    explicit GetSettings(ozu::IServiceLocator* locator) : TaskSettingsOutput(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& task,
                                         const std::string& file, std::vector<std::string>&& names) {
        return CreateFor<GetSettings>(locator, task, file, std::move(names));
    }

    // The task's settings as settings text, the named ones only when there are names: the task
    // manager's code, and the text or nothing after writing it into the file; nothing for a task without
    // settings. Throws what FetchSettings and WriteRecord throw.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
