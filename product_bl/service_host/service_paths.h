#pragma once
// The fixed files of the service; tests point them at a scratch folder.

#include "install/install_paths.h"
#include "qel_common/app_settings/app_settings_paths.h"
#include "qel_common/container_tools/container_tools.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/loader/startup_data.h"

#include <string>

namespace qel {

inline constexpr auto kPidFile = install::Join(install::kRunDir, "/vorn.pid");
inline constexpr auto kReadyMarker = install::Join(install::kRunDir, "/vorn.mrk");
inline constexpr auto kDatabaseDirectory = install::Join(install::kDataDir, "/private/storage/");
inline constexpr auto kBasesDirectory = install::Join(install::kDataDir, "/private/bases/");
inline constexpr auto kCacheDirectory = install::Join(install::kDataDir, "/private/cache/");

struct ServicePaths {
    const char* pidFile = kPidFile;
    const char* readyMarker = kReadyMarker;
    const char* productIni = loader::kProductIniPath;
    const char* libraryDirectory = loader::kLibraryDirectory;
    const char* databaseDirectory = kDatabaseDirectory;
    const char* basesDirectory = kBasesDirectory;
    const char* cacheDirectory = kCacheDirectory;
    std::string containersScanDirectory{tools::ContainerScanDirectory};
    AppSettingsPaths settings;
};

}  // namespace qel
