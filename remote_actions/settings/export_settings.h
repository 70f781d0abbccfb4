#pragma once

// ExportSettings: `-T --export-settings`, all settings of the product, as the service's task manager
// bundles them, as settings text written to standard output or the file (settings_file_action.h). The
// text shows the application, container and network settings that their handlers give now.

#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class ExportSettings : public SettingsFileAction {
public:
    explicit ExportSettings(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file) {
        return CreateWithFile<ExportSettings>(locator, file);
    }

    // The export as the text, or empty with the export in the file, and the task manager's code.
    // Throws TaskManagementException ApplicationIsNotReady when the service is not ready,
    // ActionInvalidResultException for another failure of the export, ozu::CheckResultFailedException
    // without an interface or when a handler's get fails, and what SettingsFileAction::WriteRecord
    // throws.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ExportSettings(ozu::IServiceLocator* locator, bool json) : SettingsFileAction(locator), m_json(json) {}

private:
    const bool m_json = false;
};

}  // namespace qel::remote_actions
