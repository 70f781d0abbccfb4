#pragma once

// GetContainerSettings: `-C --get-container-settings [<setting>...] [--file <file>] [--json]`, the container
// settings, or those that the names select (settings_output.h).

#include "remote_actions/settings/settings_output.h"

namespace qel::remote_actions {

class GetContainerSettings : public SettingsOutput {
public:
    explicit GetContainerSettings(ozu::IServiceLocator* locator) : SettingsOutput(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file,
                                         std::vector<std::string>&& names, bool json) {
        return CreateOutput<GetContainerSettings>(locator, file, std::move(names), json);
    }

    // The record from the service, shown as SettingsOutput::Show says.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
