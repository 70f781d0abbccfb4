/*
 * Checks that an output file appears under its name complete or not at all. WriteOutputFile takes
 * the whole text at once; OutputFile offers a stream whose text counts only after Commit. The
 * tests work in a folder of their own and compare its list of entries as well as file contents, so
 * a leftover working file is noticed.
 */
#include "control/routines/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "control/command_interfaces/command_exceptions.h"

namespace {

using namespace qel::remote_actions;

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID and the test name keep tests that run at the same time out of each
        // other's folder.
        m_dir = std::filesystem::temp_directory_path() /
                ("vorn_output_file_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const char* name) const { return (m_dir / name).string(); }

    static std::string Content(const std::string& path) {
        std::ifstream in(path);
        // A file that cannot be opened reads as empty, so a match with a non-empty text also shows
        // that the file exists.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The names in the folder.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, and the lists are compared element by element.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};

TEST_F(OutputFileTest, ANewFileIsReadableByItsOwnerOnly) {
    // With the umask at zero nothing else removes permission bits, so 0600 has to come from the
    // writer. The umask belongs to the process and is put back straight after the call.
    const mode_t umask = ::umask(0);
    WriteOutputFile(Path("export.ini"), "Password=secret\n");
    ::umask(umask);
    struct stat status {};
    ASSERT_EQ(::stat(Path("export.ini").c_str(), &status), 0);
    // The mask drops the file type from st_mode but keeps the set-ID and sticky bits, which must
    // be clear too.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(Content(Path("export.ini")), "Password=secret\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"export.ini"});
}

TEST_F(OutputFileTest, AFileThereIsReplacedWholeNeverWrittenInto) {
    const std::string path = Path("old.ini");
    std::ofstream(path) << "old contents that are longer";
    // Opened to everyone so that a mode carried over from the old file would show in the check
    // below.
    std::filesystem::permissions(path, std::filesystem::perms::all);
    const std::string other = Path("other.ini");
    // A second name for the same file. Writing into the old file would change what this name
    // shows; putting a new file in its place leaves it alone.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);

    WriteOutputFile(path, "new");
    EXPECT_EQ(Content(path), "new");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "the mode of the file it replaced";
    EXPECT_EQ(Content(other), "old contents that are longer") << "written into the file it replaced";
}

TEST_F(OutputFileTest, ANameHoldingAnythingButARegularFileIsRefusedUntouched) {
    std::ofstream(Path("target")) << "target";
    std::filesystem::create_symlink(Path("target"), Path("link"));
    std::filesystem::create_symlink(Path("nowhere"), Path("dangling"));
    // Opening a FIFO for writing normally waits for a reader, so a writer that simply opened this
    // name would hang the test.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    std::filesystem::create_directory(Path("folder"));
    // Taken once the obstacles exist. Comparing with it afterwards shows that "nowhere", the
    // missing target of the dangling link, was not created.
    const std::vector<std::string> before = Entries();
    for (const std::string& path : {Path("link"), Path("dangling"), Path("fifo"), Path("folder"),
                                    Path("missing/file.ini"), Path("folder/..")}) {
        SCOPED_TRACE(path);
        try {
            WriteOutputFile(path, "text");
            ADD_FAILURE() << "written";
        } catch (const InvalidPathException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid path to file: '" + path + "'");
        }
    }
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Content(Path("target")), "target");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
}

TEST_F(OutputFileTest, AFileNotCommittedLeavesTheOldOneAndNoTrace) {
    const std::string path = Path("kept.ini");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step.
    std::ofstream(path) << "kept";
    {
        // The block ends without Commit, so the destructor has to discard the half-written text.
        OutputFile file(path);
        file.Stream() << "half of it";
    }
    EXPECT_EQ(Content(path), "kept");
    EXPECT_EQ(Entries(), std::vector<std::string>{"kept.ini"});
}

TEST_F(OutputFileTest, AStreamedTextLargerThanTheBufferArrivesWhole) {
    const std::string line(1000, 'x');
    OutputFile file(Path("events.txt"));
    for (int i = 0; i < 300; ++i) {
        file.Stream() << line << '\n';
    }
    // The size is read while the object still exists, so Commit itself has to flush what is
    // buffered. Each line is 1000 characters and a newline: 300 times 1001 is 300,300 bytes.
    file.Commit();
    EXPECT_EQ(std::filesystem::file_size(Path("events.txt")), 300u * 1001u);
}

}  // namespace
