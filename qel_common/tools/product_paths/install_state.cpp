/*
 * Works out how far an installation or upgrade has got from what lies in the data directory, and
 * reads the facts that go with it. GetInstallState turns the presence of four links and
 * upgrade.ini into one state, ReadUpgradeInfo takes the values out of that ini, and the remaining
 * checks look for a marker entry or for a line in the module list. Nothing is cached or changed,
 * so each call sees the disk as it is at that moment.
 */
#include "qel_common/tools/product_paths/install_state.h"

#include "qel_common/tools/long_path/long_path.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cstring>
#include <fstream>
#include <string>

namespace qel::tools {
namespace {

using qel::types::InstallState;
using supervisor::UpgradeState;

constexpr std::size_t kLinkBuffer = 4096;

// Joins by plain concatenation, so the separator must already be part of the directory or of the
// entry.
std::string InData(const ProductLocations& where, const char* entry) {
    return std::string(where.dataDirectory) + entry;
}

bool Exists(const std::string& path) {
    // LStat examines the entry itself, so a link that leads nowhere still counts as present.
    struct stat info = {};
    return LStat(path, info) == 0;
}

bool IsLink(const std::string& path) {
    struct stat info = {};
    return LStat(path, info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

UpgradeState GetInstallState(const ProductLocations& where) {
    const std::string current = InData(where, install::kInstallCurrentEntry);
    const std::string previous = InData(where, install::kInstallPreviousEntry);
    if (!IsLink(current))
        return InstallState::NotInstalled;
    // Tested before the other links because upgrade.ini decides the state whatever they say.
    if (Exists(InData(where, install::kUpgradeIniEntry)))
        return InstallState::UpgradeWithRenaming;
    const bool upgrade = IsLink(InData(where, install::kInstallUpgradeEntry));
    const bool hasPrevious = IsLink(previous);
    const bool failed = IsLink(InData(where, install::kInstallFailedEntry));
    if (!failed) {
        if (upgrade)
            return hasPrevious ? InstallState::Upgrade : InstallState::PackageReconfigured;
        return hasPrevious ? InstallState::Start : InstallState::Installed;
    }
    if (!hasPrevious)
        return upgrade ? InstallState::RolledBack : InstallState::RollingBack;

    std::array<char, kLinkBuffer> currentTarget{}, previousTarget{};
    const ssize_t currentLength = ::readlink(current.c_str(), currentTarget.data(), currentTarget.size());
    const ssize_t previousLength = ::readlink(previous.c_str(), previousTarget.data(), previousTarget.size());
    if (currentLength < 0 || previousLength < 0)
        return InstallState::NotInstalled;
    // readlink does not terminate its text, so the lengths are compared first and then bound the
    // memcmp. Targets "v2" and "v2" give UpgradeFailed; "v2" and "v1", or "v2" and "v10", give
    // StartFailed.
    if (currentLength != previousLength)
        return InstallState::StartFailed;
    return std::memcmp(currentTarget.data(), previousTarget.data(),
                       static_cast<std::size_t>(currentLength)) == 0
               ? InstallState::UpgradeFailed
               : InstallState::StartFailed;
}

ozu::optional_t<UpgradeInfo> ReadUpgradeInfo(const ProductLocations& where) {
    const std::string path = InData(where, install::kUpgradeIniEntry);
    if (!Exists(path))
        return {};
    boost::property_tree::ptree ini;
    boost::property_tree::ini_parser::read_ini(path, ini);
    // Looked up outside any ini section; a missing key yields an empty string, not a failure.
    const auto version = ini.get<std::string>("Version", "");
    const auto restartCommand = ini.get<std::string>("RestartCommand", "");
    UpgradeInfo info;
    info.Version = ozu::types::string8_t(version.data(), version.size());
    info.RestartCommand = ozu::types::string8_t(restartCommand.data(), restartCommand.size());
    return info;
}

bool IsInsideContainer(const ProductLocations& where) {
    return Exists(InData(where, install::kContainerMarkerEntry));
}

result_t FindKernelModule(const char* name, const ProductLocations& where) {
    std::ifstream modules(where.kernelModules);
    if (!modules)
        return ozu::eFileNotFound;
    std::string line;
    // A match at the start of the line is enough: "ext" accepts a line that begins with "ext4".
    while (std::getline(modules, line))
        if (line.starts_with(name))
            return ozu::sOk;
    return ozu::sFalse;
}

bool IsRedirfsModuleLoaded() {
    return FindKernelModule("redirfs") == ozu::sOk;
}

}  // namespace qel::tools
