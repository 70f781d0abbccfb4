/*
 * Reads the product's date files and converts their seconds to the framework's ticks. Each public
 * reader builds its path once, in a function-local static, and passes it to ReadDateInto, which
 * turns an exception from ReadDateFile into eFail.
 */
#include "qel_common/tools/date_files/date_files.h"

#include <fstream>
#include <ios>
#include <string>

#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/tools/product_paths/product_paths.h"

namespace qel::tools {
namespace {

// A file of the product's data directory.
ozu::types::string8_t InData(const char* entry) {
    ozu::types::string8_t path(ProductLocations{}.dataDirectory);
    path += entry;
    return path;
}

result_t ReadDateInto(const ozu::types::string8_t& path, int64_t& ticks) {
    try {
        // Held in a local so that ticks keeps its value when reading throws.
        const int64_t read = ReadDateFile(path);
        ticks = read;
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

}  // namespace

int64_t ReadDateFile(const ozu::types::string8_t& path) {
    std::ifstream file(std::string(path.view()));
    // Throws at once if the file did not open, since the failed open has already set failbit;
    // later, a bad number throws from the extraction.
    file.exceptions(std::ios::failbit | std::ios::badbit);
    int64_t seconds = 0;
    file >> seconds;
    return ozu::datetime::FromPosixTime(seconds, 0);
}

result_t ReadInstallDate(int64_t& ticks) {
    static const ozu::types::string8_t path = InData(install::kInstallDateFileEntry);
    return ReadDateInto(path, ticks);
}

result_t ReadUpgradeDate(int64_t& ticks) {
    static const ozu::types::string8_t path = InData(install::kUpgradeDateFileEntry);
    return ReadDateInto(path, ticks);
}

result_t ReadInstallUpgradeDate(int64_t& ticks) {
    // The tree that an upgrade is installing holds the product's folders below its own root.
    static const ozu::types::string8_t path = [] {
        // InData is applied twice on purpose: with data directory "/d" and entries "/u" and "/f",
        // the path is "/d/u/d/f".
        ozu::types::string8_t tree = InData(install::kInstallUpgradeEntry);
        tree += InData(install::kUpgradeDateFileEntry);
        return tree;
    }();
    return ReadDateInto(path, ticks);
}

}  // namespace qel::tools
