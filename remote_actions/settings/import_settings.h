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

    // The import's messages and code: 0x2D280045 with OperationBlockedByPolicy, the file unread, under
    // a policy; 0 for an import that left some settings as they were. Throws InvalidSettingsException
    // for a bad file, for settings the service cannot parse and for those of a newer version,
    // ActionInvalidResultException for any other failure and ozu::CheckResultFailedException without
    // the policy manager or the product settings.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ImportSettings(ozu::IServiceLocator* locator, bool json) : SettingsFileAction(locator), m_json(json) {}

private:
    const bool m_json = false;
};

}  // namespace qel::remote_actions
