#pragma once
// The state of the installation: the install links and upgrade.ini in the data directory, the
// container marker, and the kernel modules loaded.
//
// Free functions; any thread may call them.

#include "ozu/containers/optional.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/tools/product_paths/product_paths.h"
#include "qel_common/types/enums.h"

namespace qel::supervisor {
using UpgradeState = qel::types::InstallState::Type;
}

namespace qel::tools {

struct UpgradeInfo {
    ozu::types::string8_t Version;
    ozu::types::string8_t RestartCommand;
};

// The state read from the install links and upgrade.ini; never fails, an unreadable entry counts
// as absent.
supervisor::UpgradeState GetInstallState(const ProductLocations& where = {});
// "Version" and "RestartCommand" of upgrade.ini; empty when there is no such file. A malformed
// file throws the ini reader's exception.
ozu::optional_t<UpgradeInfo> ReadUpgradeInfo(const ProductLocations& where = {});
bool IsInsideContainer(const ProductLocations& where = {});

// 0 when a line of the module list begins with the name, 1 when none does, 0x80010102 when the
// list cannot be read.
result_t FindKernelModule(const char* name, const ProductLocations& where = {});
bool IsRedirfsModuleLoaded();

}  // namespace qel::tools
