#pragma once

// SetAppSettings: `-T --set-app-settings <--file <file> | <key>=<value>...> [--accept-ixa] [--json]`,
// the application settings changed (settings_change_action.h); `--accept-ixa` accepts the statement of
// the cloud network that some of them need.

#include "remote_actions/settings/settings_change_action.h"

namespace qel::remote_actions {

class SetAppSettings : public SettingsChangeAction {
public:
    explicit SetAppSettings(ozu::IServiceLocator* locator) : SettingsChangeAction(locator) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const char* file, bool acceptIxa,
                                         settings::SettingsChangeList&& changes, bool json);

    void SetAcceptIxa(bool accept);
    bool AcceptIxa() const { return m_acceptIxa; }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    bool m_acceptIxa = false;
};

}  // namespace qel::remote_actions
