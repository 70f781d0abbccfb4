#pragma once

// SetAppSettings: `-T --set-app-settings <--file <file> | <key>=<value>...> [--accept-ixa] [--json]`,
// the application settings changed (settings_change_action.h); `--accept-ixa` accepts the statement of
// the cloud network that some of them need.

#include <string>

#include "remote_actions/settings/settings_change_action.h"

namespace qel::remote_actions {

class SetAppSettings : public SettingsChangeAction {
public:
    explicit SetAppSettings(ozu::IServiceLocator* locator) : SettingsChangeAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const char* file, bool acceptIxa,
                                         settings::SettingsChangeList&& changes, bool json);

    void SetAcceptIxa(bool accept);
    bool AcceptIxa() const { return m_acceptIxa; }

    // The changes sent to the service with the acceptance, as Send says. Throws IxaNotAcceptedException
    // naming the statement's file when a change needs it accepted.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    bool m_acceptIxa = false;
};

// The file of the cloud network's statement in the interface language.
std::string IxaStatementFile();

}  // namespace qel::remote_actions
