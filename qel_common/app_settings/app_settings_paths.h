#pragma once
// The files of the application settings; tests point them at a scratch folder. A plain value.

#include <string>

#include "install/install_paths.h"

namespace qel {

struct AppSettingsPaths {
    std::string appSettings = install::kAppSettingsFile.text;
    std::string ixaAcceptance = install::kIxaAcceptanceMarker.text;
    // The settings kept for an upgrade: written on every change, imported by the next version.
    std::string exportedSettings = install::kExportedSettings.text;
};

}  // namespace qel
