/*
 * Holds the places the service reads and writes, with the installed ones as defaults, so that
 * RunService can be called without naming them.
 */
#pragma once
// The fixed files of the service; tests point them at a scratch folder.

#include "install/install_paths.h"
#include "qel_common/app_settings/app_settings_paths.h"
#include "qel_common/container_tools/container_tools.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/loader/startup_data.h"

#include <string>

namespace qel {

// The char pointers own nothing and ServiceProcess keeps only a reference to the struct, so the
// strings and the struct must outlive RunService.
struct ServicePaths {
    const char* pidFile = install::kServicePidFile;
    const char* readyMarker = install::kServiceReadyMarker;
    const char* productIni = install::kProductIni;
    const char* libraryDirectory = loader::kLibraryDirectory;
    const char* databaseDirectory = install::kStorageDirectory;
    const char* basesDirectory = install::kBasesDirectory;
    const char* cacheDirectory = install::kCacheDirectory;
    std::string containersScanDirectory{tools::ContainerScanDirectory};
    AppSettingsPaths settings;
};

}  // namespace qel
