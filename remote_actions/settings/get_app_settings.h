#pragma once

// GetAppSettings: `-T --get-app-settings [--file <file>] [--json]`, the application settings
// (settings_output.h); no setting names.

#include "remote_actions/settings/settings_output.h"

namespace qel::remote_actions {

class GetAppSettings : public SettingsOutput {
public:
    explicit GetAppSettings(ozu::IServiceLocator* locator) : SettingsOutput(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const char* file, bool json) {
        return CreateOutput<GetAppSettings>(locator, file, {}, json);
    }

    // The record from the service, shown as SettingsOutput::Show says.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
