/*
 * Checks which part of a path is named as changeable by someone other than root. An empty answer
 * means that no such part was found, while a path that cannot be examined comes back whole. The
 * fixture builds a small root-owned tree, and its test then loosens one level after another and
 * watches the answer move.
 */
#include "control/remote_client/connection_failure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using qel::control::FirstInsecurePathComponent;

// For the empty path "returned whole" is also the empty string, so a caller cannot tell it from a
// sound path by the answer alone.
TEST(FirstInsecurePathTest, PathsThatCannotBeExaminedAreReturnedWhole) {
    EXPECT_EQ(FirstInsecurePathComponent(""), "");
    EXPECT_EQ(FirstInsecurePathComponent("relative/path"), "relative/path");
    EXPECT_EQ(FirstInsecurePathComponent("/no/such/file/anywhere"), "/no/such/file/anywhere");
    EXPECT_EQ(FirstInsecurePathComponent("/a;/b"), "/a;/b");
}

TEST(FirstInsecurePathTest, TheRootDirectoryIsSound) {
    EXPECT_EQ(FirstInsecurePathComponent("/"), "");
}

// Walks up from a root-owned file in a tree whose modes the fixture sets.
class InsecureTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root-owned files";
        }
        // The temporary directory is writable by all, so the tree starts in the (root-only) working
        // directory of the test.
        const std::string base = std::filesystem::current_path().string();
        // If a directory above the tree were already reported, the tree could never give the empty
        // answer the test starts from.
        if (!FirstInsecurePathComponent(base).empty()) {
            GTEST_SKIP() << base << " is not a root-only directory";
        }
        // Set only after both skip checks, so an empty m_top tells TearDown that nothing was
        // created.
        m_top = base + "/insecure_tree_" + std::to_string(::getpid());
        // Modes given at creation are cut by the umask, so the chmod calls below set them exactly.
        std::filesystem::create_directories(m_top + "/bin");
        std::ofstream(m_top + "/bin/tool") << "x";
        ::chmod(m_top.c_str(), 0755);
        ::chmod((m_top + "/bin").c_str(), 0755);
        ::chmod((m_top + "/bin/tool").c_str(), 0755);
    }
    void TearDown() override {
        if (!m_top.empty()) {
            std::filesystem::remove_all(m_top);
        }
    }
    std::string m_top;
};

// The changes add up, and the search goes from the file upwards. With the top at 0775 the top is
// named; once bin is 0757 bin is named, though the top is still group-writable.
TEST_F(InsecureTreeTest, NamesTheDeepestChangeableComponent) {
    const std::string tool = m_top + "/bin/tool";
    EXPECT_EQ(FirstInsecurePathComponent(tool), "");
    ::chmod(m_top.c_str(), 0775);
    EXPECT_EQ(FirstInsecurePathComponent(tool), m_top);
    ::chmod((m_top + "/bin").c_str(), 0757);
    EXPECT_EQ(FirstInsecurePathComponent(tool), m_top + "/bin");
    ::chmod(tool.c_str(), 0775);
    EXPECT_EQ(FirstInsecurePathComponent(tool), tool);
    ::chown(tool.c_str(), 1, 0);
    ::chmod(tool.c_str(), 0755);
    // The mode is back at 0755, so the owner, user 1, is the only reason left to name the file.
    EXPECT_EQ(FirstInsecurePathComponent(tool), tool);
}

}  // namespace
