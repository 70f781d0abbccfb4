#pragma once
// The fixed files of the service; tests point them at a scratch folder.

#include "product_bl/app_settings/app_settings_paths.h"
#include "product_bl/loader/loader_tools.h"
#include "product_bl/loader/startup_data.h"
#include "qel_common/container_tools/container_tools.h"

#include <string>

namespace qel {

struct ServicePaths {
    const char* pidFile = "/var/run/vorn.pid";
    const char* readyMarker = "/var/run/vorn.mrk";
    const char* productIni = loader::kProductIniPath;
    const char* libraryDirectory = loader::kLibraryDirectory;
    const char* databaseDirectory = "/var/opt/orvanel/vorn/private/storage/";
    const char* basesDirectory = "/var/opt/orvanel/vorn/private/bases/";
    const char* cacheDirectory = "/var/opt/orvanel/vorn/private/cache/";
    std::string containersScanDirectory{tools::ContainerScanDirectory};
    AppSettingsPaths settings;
};

}  // namespace qel
