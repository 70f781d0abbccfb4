// In the sandbox: the date readers read the installation's own files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "product_bl/tools/maintenance_tools.h"

namespace qel::tools {
namespace {

namespace fs = std::filesystem;

// The files at these fixed paths are overwritten and finally removed, so a run needs write access
// there.
TEST(DateFilesTest, EachReaderReadsItsFileAndLeavesTheTicksOnFailure) {
    const struct {
        const char* path;
        result_t (*read)(int64_t&);
    } readers[] = {
        {"/var/opt/orvanel/vorn/common/install_date.txt", ReadInstallDate},
        {"/var/opt/orvanel/vorn/private/upgrade_date.txt", ReadUpgradeDate},
        {"/var/opt/orvanel/vorn/install-upgrade/var/opt/orvanel/vorn/private/upgrade_date.txt",
         ReadInstallUpgradeDate},
    };
    for (const auto& reader : readers) {
        fs::remove(reader.path);
        // A missing file must leave the 7 in place.
        int64_t ticks = 7;
        EXPECT_EQ(reader.read(ticks), ozu::eFail) << reader.path;
        EXPECT_EQ(ticks, 7) << reader.path;

        fs::create_directories(fs::path(reader.path).parent_path());
        std::ofstream(reader.path, std::ios::trunc) << " 1600000000\n";
        EXPECT_EQ(reader.read(ticks), ozu::sOk) << reader.path;
        // One second is 10,000,000 ticks, so 1600000000 becomes 16000000000000000.
        EXPECT_EQ(ticks, 16000000000000000) << reader.path;

        // Times 10,000,000 this is 9223372036860000000, just above the int64_t maximum of
        // 9223372036854775807. The ticks of the good read before must survive the failure.
        std::ofstream(reader.path, std::ios::trunc) << "922337203686";
        EXPECT_EQ(reader.read(ticks), ozu::eFail) << reader.path;
        EXPECT_EQ(ticks, 16000000000000000) << reader.path;
        fs::remove(reader.path);
    }
}

}  // namespace
}  // namespace qel::tools
