#pragma once

// ImportSettings: `-T --import-settings`, a whole set of settings read from the settings text of the file and
// applied, unless a policy manages the product (settings_file_action.h).

#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class ImportSettings : public SettingsFileAction {
public:
    explicit ImportSettings(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file) {
        return CreateWithFile<ImportSettings>(locator, file);
    }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
