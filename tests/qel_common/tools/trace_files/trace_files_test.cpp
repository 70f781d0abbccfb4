/*
 * Exercises the removal of old trace files in a real temporary folder. The tests give files chosen
 * modification times, call RemoveOldTraceFiles with a limit and compare the names left on disk.
 * The result code is part of what is checked: sOk when something was removed, sFalse when nothing
 * had to go, a failure when the folder is absent. Successive calls within a test work on what the
 * earlier call left, so their order matters.
 */
#include "qel_common/tools/trace_files/trace_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace qel::tools {
namespace {

namespace fs = std::filesystem;

TEST(MakeProcessUniqueNameTest, IsNameDotPidDot) {
    EXPECT_EQ(MakeProcessUniqueName("vorn"), "vorn." + std::to_string(getpid()) + ".");
}

// A fresh folder whose files carry chosen modification times.
class TraceFolder : public ::testing::Test {
protected:
    // mkdtemp writes the final name over the X characters, which is why the pattern is a writable
    // array and not a pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/trace_files_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // A file modified `offset` seconds from now.
    void AddFile(const std::string& name, long offset) {
        const fs::path path = m_folder / name;
        // The unnamed stream closes at the end of this statement. The time has to be set after
        // that, since a later write would replace it with the current time.
        std::ofstream(path) << name;
        const std::time_t when = std::time(nullptr) + offset;
        const utimbuf times{when, when};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    result_t Clean(unsigned maxFiles) const {
        return RemoveOldTraceFiles(ozu::types::string8_t(m_folder.c_str()), "vorn", maxFiles);
    }

    fs::path m_folder;
};

TEST_F(TraceFolder, KeepsTheNewestFiles) {
    AddFile("vorn.10.a.log", -300);
    AddFile("vorn.11.b.log", -200);
    AddFile("vorn.12.c.log", -100);
    // Three files meet a limit of 3 exactly, so nothing is removed and the result is sFalse.
    EXPECT_EQ(Clean(3), ozu::sFalse);
    EXPECT_EQ(Names().size(), 3u);
    EXPECT_EQ(Clean(2), ozu::sOk);
    EXPECT_EQ(Names(), (std::set<std::string>{"vorn.11.b.log", "vorn.12.c.log"}));
    EXPECT_EQ(Clean(0), ozu::sOk);
    EXPECT_TRUE(Names().empty());
}

TEST_F(TraceFolder, RemovesFilesFromTheFutureFirst) {
    AddFile("vorn.10.a.log", -300);
    AddFile("vorn.11.b.log", -200);
    AddFile("vorn.12.c.log", -100);
    AddFile("vorn.13.d.log", 3600);
    AddFile("vorn.14.e.log", 7200);
    // The earliest of the future files goes first, although both are newer than the rest.
    EXPECT_EQ(Clean(4), ozu::sOk);
    EXPECT_EQ(Names(),
              (std::set<std::string>{"vorn.10.a.log", "vorn.11.b.log", "vorn.12.c.log", "vorn.14.e.log"}));
    // Once the future files are gone, the oldest of the past go next.
    EXPECT_EQ(Clean(2), ozu::sOk);
    EXPECT_EQ(Names(), (std::set<std::string>{"vorn.11.b.log", "vorn.12.c.log"}));
}

TEST_F(TraceFolder, TheFileInUseStaysAndTimesCountToTheNanosecond) {
    // A rotation within one second: the file just rotated was written to after its successor was made.
    const std::time_t second = std::time(nullptr) - 10;
    const auto touch = [&](const std::string& name, long nanoseconds) {
        std::ofstream(m_folder / name) << name;
        const timespec times[2] = {{second, nanoseconds}, {second, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, (m_folder / name).c_str(), times, 0), 0);
    };
    // The three files share one second, so the nanoseconds alone order them: the one at 100 is the
    // oldest and goes at a limit of 2, although its name carries the highest suffix.
    touch("vorn.10.2024-03-01T120005_0002.log", 100);
    touch("vorn.10.2024-03-01T120005_0001.log", 300);
    touch("vorn.10.2024-03-01T120005.log", 200);
    EXPECT_EQ(Clean(2), ozu::sOk);
    EXPECT_EQ(Names(),
              (std::set<std::string>{"vorn.10.2024-03-01T120005.log", "vorn.10.2024-03-01T120005_0001.log"}));
    // The file being written is never removed, however old it looks; it counts among those kept.
    const std::string inUse = "vorn.10.2024-03-01T120005.log";
    // The file in use, at 200, is older than the _0001 file at 300, yet the latter goes, because
    // the protected file fills the one place allowed.
    EXPECT_EQ(RemoveOldTraceFiles(ozu::types::string8_t(m_folder.c_str()), "vorn", 1, inUse), ozu::sOk);
    EXPECT_EQ(Names(), (std::set<std::string>{inUse}));
    EXPECT_EQ(RemoveOldTraceFiles(ozu::types::string8_t(m_folder.c_str()), "vorn", 1, inUse), ozu::sFalse);
    // Even a limit of 0 spares the file in use, which leaves nothing to remove.
    EXPECT_EQ(RemoveOldTraceFiles(ozu::types::string8_t(m_folder.c_str()), "vorn", 0, inUse), ozu::sFalse);
    EXPECT_EQ(Names(), (std::set<std::string>{inUse}));
}

TEST_F(TraceFolder, CountsOnlyFilesOfTheSeries) {
    AddFile("vorn.10.a.log", -300);
    AddFile("vorn.x.a.log", -900);
    AddFile("vornx.1.a.log", -900);
    AddFile("vorn.1.a.txt", -900);
    AddFile("other.1.a.log", -900);
    AddFile("vorn.1..log.old", -900);
    ASSERT_TRUE(fs::create_directory(m_folder / "vorn.2.a.log"));
    // Seven entries lie in the folder, one of them a directory with a fitting name, but
    // vorn.10.a.log alone counts, so a limit of 1 is already met.
    EXPECT_EQ(Clean(1), ozu::sFalse);
    EXPECT_EQ(Clean(0), ozu::sOk);
    EXPECT_EQ(Names(), (std::set<std::string>{"vorn.x.a.log", "vornx.1.a.log", "vorn.1.a.txt",
                                              "other.1.a.log", "vorn.1..log.old", "vorn.2.a.log"}));
}

// Cleaning must not create the folder it fails to find. TearDown copes with its absence, since
// remove_all treats a missing path as nothing to remove.
TEST_F(TraceFolder, MissingFolderIsAFailure) {
    fs::remove_all(m_folder);
    EXPECT_TRUE(OZU_FAILED(Clean(1)));
    EXPECT_FALSE(fs::exists(m_folder));
}

}  // namespace
}  // namespace qel::tools
