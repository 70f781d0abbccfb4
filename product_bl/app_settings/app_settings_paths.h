#pragma once
// The files of the application settings; tests point them at a scratch folder. A plain value.

#include <string>

namespace qel {

struct AppSettingsPaths {
    std::string appSettings = "/var/opt/orvanel/vorn/private/storage/appSettings.xml";
    std::string ixaAcceptance = "/var/opt/orvanel/vorn/private/UseIXA.agreed";
    // The settings kept for an upgrade: written on every change, imported by the next version.
    std::string exportedSettings = "/var/opt/orvanel/vorn/private/exported_settings.ini";
};

}  // namespace qel
