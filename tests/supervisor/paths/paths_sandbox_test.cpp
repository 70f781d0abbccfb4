// The systemd unit folder, as the stand-in systemctl shows it: in the sandbox, whose process 1 is no
// systemd, and under a nested init that looks like it, each test in a fresh process
// (harness/systemd_main.cpp), since the folder is kept once found.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "supervisor/paths/paths.h"
#include "tests/supervisor/harness/stand_ins.h"
#include "tests/supervisor/utils/log_capture.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;

const std::string kShow = "/usr/bin/systemctl show -p FragmentPath multi-user.target";

TEST(SystemdUnitsTest, WithoutSystemdThereIsNoUnitFolder) {
    testing::StandIns tools;
    LogCapture log;
    try {
        ProductPaths().SystemdUnits();
        ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Not supported");
    }
    // The refusal comes before any tool is started, so systemctl is not asked at all.
    EXPECT_TRUE(tools.Calls().empty());
}

class UnderSystemdUnitsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so outside the nested init the tests fail here
    // with a clear reason.
    void SetUp() override { ASSERT_TRUE(IsSystemd()); }

    testing::StandIns m_tools;
    LogCapture m_log;
};

// Four getters on separate ProductPaths objects, one of them for another product word, lead to a
// single call: the folder is kept per process and not per object or word.
TEST_F(UnderSystemdUnitsTest, TheFolderOfTheFragmentPathIsAskedOnce) {
    EXPECT_EQ(ProductPaths().SystemdUnits().string(), "/usr/lib/systemd/system");
    EXPECT_EQ(ProductPaths().SystemdProductUnit().string(), "/usr/lib/systemd/system/vorn.service");
    EXPECT_EQ(ProductPaths("abc").SystemdSupervisorUnit().string(),
              "/usr/lib/systemd/system/abc-supervisor.service");
    EXPECT_EQ(m_tools.Calls(), Strings{kShow});
}

// Lines of other properties before it are skipped. The folder is the parent of the value, so
// /etc/units/multi-user.target gives /etc/units.
TEST_F(UnderSystemdUnitsTest, TheFirstFragmentPathLineCounts) {
    m_tools.Print("systemctl",
                  "Id=multi-user.target\nFragmentPath=/etc/units/multi-user.target\nFragmentPath=/x/y\n",
                  "show");
    EXPECT_EQ(ProductPaths().SystemdUnits().string(), "/etc/units");
}

// A property that is present but empty is accepted, unlike one that is missing. The folder is then
// empty, and joining adds no slash in front of the unit name.
TEST_F(UnderSystemdUnitsTest, AnEmptyFragmentPathLeavesTheBareUnitName) {
    m_tools.Print("systemctl", "FragmentPath=\n", "show");
    EXPECT_EQ(ProductPaths().SystemdUnits().string(), "");
    EXPECT_EQ(ProductPaths().SystemdProductUnit().string(), "vorn.service");
}

// Three attempts in one process: a failing command, an output without the property, then a good
// answer. Only the last is kept, so the first two must not block a retry.
TEST_F(UnderSystemdUnitsTest, AFailureIsNotKept) {
    m_tools.Exit("systemctl", 1, "show");
    try {
        ProductPaths().SystemdUnits();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Cmd: systemctl show -p FragmentPath multi-user.target failed with exit code 1");
    }
    // Resets the exit code set above, so that this attempt gets as far as reading the output.
    m_tools.Exit("systemctl", 0, "show");
    m_tools.Print("systemctl", "Names=multi-user.target\n", "show");
    try {
        ProductPaths().SystemdUnits();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "There is unsupported OS or configuration. Let's provide 'FragmentPath' property for "
                     "'multi-user.target'");
    }
    m_tools.Print("systemctl", "FragmentPath=/lib/systemd/system/multi-user.target\n", "show");
    EXPECT_EQ(ProductPaths().SystemdUnits().string(), "/lib/systemd/system");
    // Parentheses make three copies of the line, one for each attempt.
    EXPECT_EQ(m_tools.Calls(), Strings(3, kShow));
}

}  // namespace
}  // namespace qel::supervisor
