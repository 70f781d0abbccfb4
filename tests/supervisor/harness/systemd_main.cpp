// The main of launcher tests that cover both init systems. The suites whose names begin with
// UnderSystemd run, each test in a fresh process, in a pid namespace of its own whose process 1 is
// an init built at a path with "systemd" in it (supervisor_systemd_init), so that IsSystemd answers
// true there; the other suites run in the sandbox as it is, whose process 1 is no systemd. Mounts,
// and so the stand-ins of the system tools, are shared.

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supervisor/utils/utils.h"
#include "tests/supervisor/utils/log_capture.h"

namespace {

constexpr char kInnerRun[] = "VORN_TEST_UNDER_SYSTEMD";
constexpr char kUnderSystemd[] = "UnderSystemd";

TEST(SystemdInitTest, RunsEachUnderSystemdTestUnderASystemdInit) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    ::setenv(kInnerRun, "1", 1);
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *tests.GetTestSuite(s);
        if (!std::string_view(suite.name()).starts_with(kUnderSystemd))
            continue;
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(t)->name();
            qel::supervisor::LogCapture log;
            std::ostringstream output;
            const qel::supervisor::CmdResult result = qel::supervisor::RunCmd(
                std::vector<std::string>{"/usr/bin/unshare", "--pid", "--fork", "--mount-proc",
                                         SUPERVISOR_SYSTEMD_INIT, self, "--gtest_filter=" + name},
                &output);
            EXPECT_EQ(result.exitCode, 0) << name << ":\n" << output.str();
        }
    }
    ::unsetenv(kInnerRun);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::getenv(kInnerRun) == nullptr && GTEST_FLAG_GET(filter) == "*")
        GTEST_FLAG_SET(filter, std::string("-") + kUnderSystemd + "*");
    return RUN_ALL_TESTS();
}
