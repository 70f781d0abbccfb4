#pragma once

// ExportSettingsJson: `-T --export-settings`, the same as JSON (--json) (settings_file_action.h).

#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class ExportSettingsJson : public SettingsFileAction {
public:
    explicit ExportSettingsJson(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file) {
        return CreateWithFile<ExportSettingsJson>(locator, file);
    }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
