#pragma once
// The files of the application settings; tests point them at a scratch folder. A plain value.

#include <string>

#include "install/install_paths.h"

namespace qel {

struct AppSettingsPaths {
    std::string appSettings = install::Join(install::kDataDir, "/private/storage/appSettings.xml").text;
    std::string ixaAcceptance = install::Join(install::kDataDir, "/private/UseIXA.agreed").text;
    // The settings kept for an upgrade: written on every change, imported by the next version.
    std::string exportedSettings = install::Join(install::kDataDir, "/private/exported_settings.ini").text;
};

}  // namespace qel
