#pragma once
// The fixed paths of the product and of the companion programs it knows, all built from the
// installation roots, and the record of the places the install-state and companion tools read,
// which tests point at a scratch tree. Constants only; any thread.

#include "install/install_paths.h"

namespace qel::tools {

// The product's executables.
using install::kControlToolExecutable;
using install::kGuiExecutable;
using install::kServiceExecutable;

// The companion programs that may connect to the service.
inline constexpr auto kEndpointAgentExecutable = install::Join(install::kMakerDir, "/Carrow/sbin/Pimsa");
inline constexpr auto kShellCompanionDirectory = install::Join(install::kMakerDir, "/morlet/bin");
inline constexpr auto kShellCompanionExecutable = install::Join(kShellCompanionDirectory, "/morlet");
inline constexpr auto kShellCategoryChecker =
    install::Join(kShellCompanionDirectory, "/morlet-category-check");
inline constexpr auto kShellInterpreterTest =
    install::Join(kShellCompanionDirectory, "/morlet-interpreter-test");
inline constexpr auto kAdminAgentExecutable = install::Join(install::kMakerDir, "/uxtelvo64/sbin/uxtelvo");
inline constexpr auto kAdminAgentPidFile = install::Join(install::kRunDir, "/uxtelvo.pid");

// The product's data directory, ending in "/".
inline constexpr auto kDataDirectory = install::Join(install::kDataDir, "/");

// The fixed places that the install-state and companion tools read; tests point a ProductLocations
// at a scratch tree.
struct ProductLocations {
    const char* dataDirectory = kDataDirectory;
    const char* adminAgentPidFile = kAdminAgentPidFile;
    const char* kernelModules = "/proc/modules";
};

}  // namespace qel::tools
