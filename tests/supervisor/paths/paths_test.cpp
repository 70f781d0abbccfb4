/*
 * Checks the paths as plain strings; apart from the kernel's release, nothing is read from the
 * system. ProductPaths turns a product word into the fixed places of the installation, and its
 * InstallCurrent and VersionedPatch hand out a PatchPaths, which puts the same kind of layout
 * under the root of one version tree. The word therefore can occur both in the root and below it.
 * Joining is textual, so slashes are kept as the two sides bring them.
 */
#include "supervisor/paths/paths.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <functional>
#include <string>

#include "version/product_version.h"

namespace qel::supervisor {
namespace {

// Taken from the build, so the expected paths follow a change of version without an edit here.
const std::string kVersion = qel::version::kText;

// The word "abc" shows which parts vary. AppSettings has it twice, once in the root of the tree
// and once inside it, while the wdserver files in /var/run and the agents' paths do not contain
// it.
TEST(ProductPathsTest, TheProductWordReplacesEveryVornButNotTheFixedPaths) {
    const ProductPaths abc("abc");
    const struct {
        const char* getter;
        Path path;
        std::string expected;
    } cases[] = {
        {"LauncherLog", abc.LauncherLog(), "/var/log/orvanel/abc/abc_launcher.log"},
        {"ProductIni", abc.ProductIni(), "/var/opt/orvanel/abc/common/abc.ini"},
        {"ProductDir", abc.ProductDir(), "/opt/orvanel/abc/"},
        {"PackageDir", abc.PackageDir(), "/var/opt/orvanel/abc/install_" + kVersion + "/"},
        {"InitScript", abc.InitScript(), "/etc/init.d/abc"},
        {"SupervisorInitScript", abc.SupervisorInitScript(), "/etc/init.d/abc-supervisor"},
        {"WdserverSocket", abc.WdserverSocket(), "/var/run/wdserver.sock"},
        {"WdserverPidFile", abc.WdserverPidFile(), "/var/run/wdserver.pid"},
        {"AgentInitScript", abc.AgentInitScript(), "/etc/init.d/uxtelvo64"},
        {"AgentModuleChecker", abc.AgentModuleChecker(), "/opt/orvanel/uxtelvo64/bin/uxtqzmodchk"},
        {"EndpointAgentInstallId", abc.EndpointAgentInstallId(), "/var/opt/orvanel/Carrow/install_id"},
        {"InstallCurrent", abc.InstallCurrent().Root(), "/var/opt/orvanel/abc/install-current"},
        {"InstallCurrent.AppSettings", abc.InstallCurrent().AppSettings(),
         "/var/opt/orvanel/abc/install-current/var/opt/orvanel/abc/private/storage/appSettings.xml"},
        {"InstallCurrent.ProductUnit", abc.InstallCurrent().ProductUnit(),
         "/var/opt/orvanel/abc/install-current/opt/orvanel/abc/shared/abc.service"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(item.path.string(), item.expected) << item.getter;
    EXPECT_EQ(abc.InstallCurrent().Word(), "abc");
}

TEST(ProductPathsTest, JoiningKeepsTheSlashesEachSideBrings) {
    const ProductPaths paths;
    EXPECT_EQ(paths.InstallCurrent().Wdserver().string(),
              "/var/opt/orvanel/vorn/install-current/opt/orvanel/vorn/libexec/wdserver");
    // The package folder ends with a slash and the inner path starts with one, so two meet here.
    // The root install-current has no slash at its end, so the path above has just one.
    EXPECT_EQ(paths.SelinuxScript().string(),
              "/var/opt/orvanel/vorn/install_" + kVersion + "//opt/orvanel/vorn/bin/vorn-selinux.pl");
    EXPECT_EQ(paths.VersionedPatch("a1").Root().string(), "/var/opt/orvanel/vorn/" + kVersion + "_a1");
    EXPECT_EQ(paths.VersionedPatch("a1").LauncherBinary().string(),
              "/var/opt/orvanel/vorn/" + kVersion + "_a1/opt/orvanel/vorn/libexec/launcher");
    // A root given with a slash at its end is not trimmed: "/tree/" and "/opt/..." give
    // "/tree//opt/...".
    EXPECT_EQ(PatchPaths("vorn", "/tree/").Manifest().string(), "/tree//opt/orvanel/vorn/doc/manifest.ini");
}

TEST(ProductPathsTest, KernelModulesAreThoseOfTheRunningKernel) {
    // The expected folder is built from the release that uname reports at run time, as it differs
    // between hosts.
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    EXPECT_EQ(ProductPaths().KernelModules().string(),
              std::string("/lib/modules/") + system.release + "/misc");
}

}  // namespace
}  // namespace qel::supervisor
