#pragma once

// SetNetSettings: `-N --set-net-settings <--file <file> | <key>=<value>...> [--json]`, the network settings
// changed (settings_change_action.h).

#include "remote_actions/settings/settings_change_action.h"

namespace qel::remote_actions {

class SetNetSettings : public SettingsChangeAction {
public:
    explicit SetNetSettings(ozu::IServiceLocator* locator) : SettingsChangeAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const char* file,
                                         settings::SettingsChangeList&& changes, bool json) {
        return CreateChange<SetNetSettings>(locator, file, std::move(changes), json);
    }

    // The changes sent to the service, as Send says; the service's own codes are no refusal.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
