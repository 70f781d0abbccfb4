#pragma once

// ExportSettings: `-T --export-settings`, all settings of the product, as the service bundles them, as
// settings text written to standard output or the file (settings_file_action.h).

#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class ExportSettings : public SettingsFileAction {
public:
    explicit ExportSettings(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file) {
        return CreateWithFile<ExportSettings>(locator, file);
    }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
