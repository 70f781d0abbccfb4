#pragma once

// The installation's date files: the dates of the installation, of the last upgrade and of the upgrade
// being installed, each kept as decimal seconds since 1970 in a file of the product's data directory.
// Stateless; any thread may call them.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace qel::tools {

// The first item of a date file, decimal seconds since 1970 (leading blanks and a sign allowed, the rest
// ignored), as 100-ns ticks since 1970. Throws for a file that cannot be read, a missing or malformed
// number and a date that the framework's time cannot hold.
int64_t ReadDateFile(const ozu::types::string8_t& path);

// The dates of the installation, of the last upgrade and of the upgrade being installed: 0 with the ticks
// stored, or 0x8000004B with ticks unchanged.
result_t ReadInstallDate(int64_t& ticks);
result_t ReadUpgradeDate(int64_t& ticks);
result_t ReadInstallUpgradeDate(int64_t& ticks);

}  // namespace qel::tools
