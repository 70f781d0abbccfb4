#pragma once

// ImportSettingsJson: `-T --import-settings`, the same from a JSON file (--json) (settings_file_action.h).

#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class ImportSettingsJson : public SettingsFileAction {
public:
    explicit ImportSettingsJson(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file) {
        return CreateWithFile<ImportSettingsJson>(locator, file);
    }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
