#pragma once

// ExportSettingsJson: `-T --export-settings`, the same as JSON (--json): the task manager's bundle as
// it comes, no handler asked (export_settings.h).

#include "remote_actions/settings/export_settings.h"

namespace qel::remote_actions {

class ExportSettingsJson : public ExportSettings {
public:
    explicit ExportSettingsJson(ozu::IServiceLocator* locator) : ExportSettings(locator, true) {}

    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& file) {
        return CreateWithFile<ExportSettingsJson>(locator, file);
    }
};

}  // namespace qel::remote_actions
