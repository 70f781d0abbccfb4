#pragma once

// SetContainerSettings: `-C --set-container-settings <--file <file> | <key>=<value>...> [--json]`, the
// container settings changed (settings_change_action.h).

#include "remote_actions/settings/settings_change_action.h"

namespace qel::remote_actions {

class SetContainerSettings : public SettingsChangeAction {
public:
    explicit SetContainerSettings(ozu::IServiceLocator* locator) : SettingsChangeAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const char* file,
                                         settings::SettingsChangeList&& changes, bool json) {
        return CreateChange<SetContainerSettings>(locator, file, std::move(changes), json);
    }

    // The changes sent to the service, as Send says; the service's own codes are no refusal.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
