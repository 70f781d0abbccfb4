#pragma once

// ImportSettingsJson: `-T --import-settings`, the same from a JSON file (--json) (import_settings.h).

#include "remote_actions/settings/import_settings.h"

namespace qel::remote_actions {

class ImportSettingsJson : public ImportSettings {
public:
    explicit ImportSettingsJson(ozu::IServiceLocator* locator) : ImportSettings(locator, true) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file) {
        return CreateWithFile<ImportSettingsJson>(locator, file);
    }
};

}  // namespace qel::remote_actions
