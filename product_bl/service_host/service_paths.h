#pragma once
// The fixed files of the service; tests point them at a scratch folder.

#include "product_bl/app_settings/app_settings_paths.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/loader/startup_data.h"

namespace qel {

struct ServicePaths {
    const char* pidFile = "/var/run/vorn.pid";
    const char* readyMarker = "/var/run/vorn.mrk";
    const char* productIni = loader::kProductIniPath;
    const char* libraryDirectory = loader::kLibraryDirectory;
    const char* databaseDirectory = "/var/opt/orvanel/vorn/private/storage/";
    const char* basesDirectory = "/var/opt/orvanel/vorn/private/bases/";
    const char* cacheDirectory = "/var/opt/orvanel/vorn/private/cache/";
    AppSettingsPaths settings;
};

}  // namespace qel
