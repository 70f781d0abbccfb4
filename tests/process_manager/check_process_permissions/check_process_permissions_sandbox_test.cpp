/*
 * Checks the rule that files mapped into a process must be changeable by root alone, as must the
 * directories above them. One fixture builds a tree of good and bad files and feeds their paths
 * through a fake parser, so each rule can be tried without a process. The other starts a real
 * program and reads its maps through the real parser. Both give the parser to the check through a
 * fake locator and look at the result code and at the text naming the offending paths.
 */
#include "process_manager/check_process_permissions/check_process_permissions.h"

#include "platform/procfs/procfs_parser.h"
#include "tests/process_manager/interfaces/fake_services.h"
#include "tests/process_manager/interfaces/sandbox_only.h"
#include "tests/support/fake_locator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <iterator>

namespace qel::process_manager {
namespace {

using vorn_test::RunCommand;

// Builds a new record on each call, which matters because the check changes the records it
// examines.
std::shared_ptr<procfs::MapRecord> Mapped(const std::string& path) {
    auto record = std::make_shared<procfs::MapRecord>();
    record->path = path;
    record->flags = procfs::kMapRead | procfs::kMapExecute;
    record->mappings = 1;
    return record;
}

// A tree below /opt, whose ancestors in the sandbox are root's and not writable by others.
class PermissionTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the steps below delete and rebuild folders under /opt and change
        // file owners, which needs root.
        VORN_REQUIRE_SANDBOX();
        ASSERT_EQ(RunCommand("rm -rf /opt/tree && mkdir -p /opt/tree/good /opt/tree/open /opt/tree/group"),
                  0);
        // Modes are set with chmod because those given by mkdir depend on the umask.
        ASSERT_EQ(RunCommand("chmod 0777 /opt/tree/open && chmod 0775 /opt/tree/group"), 0);
        // Every file starts with mode 0755, so in open and group only the directory is at fault.
        for (const char* file : {"good/lib.so", "good/other.so", "good/writable.so", "good/foreign.so",
                                 "open/lib.so", "group/lib.so"})
            ASSERT_EQ(
                RunCommand(std::string("echo x > /opt/tree/") + file + " && chmod 0755 /opt/tree/" + file),
                0);
        // Has to follow the loop, which would otherwise set writable.so back to 0755.
        ASSERT_EQ(
            RunCommand("chmod 0666 /opt/tree/good/writable.so && chown 65534 /opt/tree/good/foreign.so"), 0);
        ASSERT_EQ(RunCommand("ln -s /opt/tree/good/lib.so /opt/tree/good/link.so"), 0);
        ASSERT_EQ(RunCommand("ln -s /opt/tree/good/foreign.so /opt/tree/good/link-foreign.so"), 0);
        ASSERT_EQ(RunCommand("ln -s /opt/tree/good /opt/tree/dirlink"), 0);
        m_locator.Offer<procfs::IParser>(&m_parser);
    }

    // Runs the check over a fresh set of maps holding the given paths, so no case sees records
    // from the one before.
    result_t Check(std::initializer_list<const char*> paths) {
        m_parser.maps.clear();
        // Each path gets its own address, 0x2000 first and then 0x3000, so a path listed twice
        // really yields two map entries.
        uint64_t start = 0x1000;
        for (const char* path : paths)
            m_parser.maps[start += 0x1000] = Mapped(path);
        // A marker that shows whether the check wrote to the text; on success it must stay.
        m_offending = "untouched";
        // The pid is arbitrary, as the maps come from the fake parser.
        return CheckProcessPermissionsByPid(&m_locator, 42, m_offending);
    }

    vorn_test::FakeLocator m_locator;
    vorn_test::FakeParser m_parser;
    std::string m_offending;
};

// The path list does not own its elements, so the cases are built in place and passed by
// reference, not copied to somewhere that outlives the table.
struct TreeCase {
    const char* what;
    std::initializer_list<const char*> paths;
    result_t expected;
    const char* offending;
};

TEST_F(PermissionTreeTest, RulesTable) {
    // When a directory is at fault it is named instead of the file. In the normalised row the
    // folder x does not exist: "x/.." cancels out as text, the next ".." leaves good, and the path
    // becomes /opt/tree/open/lib.so. The last row has four entries but two offenders, since the
    // repeated path counts once and good/lib.so passes; "good" sorts before "open".
    const TreeCase cases[] = {
        {"root's files in root's directories",
         {"/opt/tree/good/lib.so", "/opt/tree/good/other.so"},
         ozu::sOk,
         "untouched"},
        {"a directory of mode 0777 is named, not the file",
         {"/opt/tree/open/lib.so"},
         ozu::eProhibited,
         "/opt/tree/open"},
        {"group-writable directory", {"/opt/tree/group/lib.so"}, ozu::eProhibited, "/opt/tree/group"},
        {"the file itself writable by others",
         {"/opt/tree/good/writable.so"},
         ozu::eProhibited,
         "/opt/tree/good/writable.so"},
        {"a file of another owner",
         {"/opt/tree/good/foreign.so"},
         ozu::eProhibited,
         "/opt/tree/good/foreign.so"},
        {"a link to a root file passes", {"/opt/tree/good/link.so"}, ozu::sOk, "untouched"},
        {"a link to a foreign file fails with the link's path",
         {"/opt/tree/good/link-foreign.so"},
         ozu::eProhibited,
         "/opt/tree/good/link-foreign.so"},
        {"a missing file", {"/opt/tree/good/missing.so"}, ozu::eProhibited, "/opt/tree/good/missing.so"},
        {"a directory mapped as a file", {"/opt/tree/good"}, ozu::eProhibited, "/opt/tree/good"},
        {"a linked directory above the file", {"/opt/tree/dirlink/lib.so"}, ozu::sOk, "untouched"},
        {"normalised first", {"/opt/tree/good/./x/../../open/lib.so"}, ozu::eProhibited, "/opt/tree/open"},
        {"listed once, sorted, joined without a trailing separator",
         {"/opt/tree/open/lib.so", "/opt/tree/good/foreign.so", "/opt/tree/open/lib.so",
          "/opt/tree/good/lib.so"},
         ozu::eProhibited,
         "/opt/tree/good/foreign.so;/opt/tree/open"},
    };
    for (const TreeCase& item : cases) {
        // EXPECT rather than ASSERT, so that a failing row does not hide the rows after it.
        EXPECT_EQ(Check(item.paths), item.expected) << item.what;
        EXPECT_EQ(m_offending, item.offending) << item.what;
    }
}

TEST_F(PermissionTreeTest, ASharedRecordIsExaminedOnce) {
    const auto shared = Mapped("/opt/tree/open/lib.so");
    // Two addresses point to one record, as when a file is mapped in several pieces.
    m_parser.maps = {{0x1000, shared}, {0x2000, shared}};
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending), ozu::eProhibited);
    EXPECT_EQ(m_offending, "/opt/tree/open");
    // The record started as readable and executable; the check clears its flags, which is how a
    // second meeting with it can be told. The path has to stay whole, although only the directory
    // was reported.
    EXPECT_EQ(shared->flags, 0u);
    EXPECT_EQ(shared->path, "/opt/tree/open/lib.so");
}

// A real process whose program lies in `directory`, checked through the real /proc parser.
class RealProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        VORN_REQUIRE_SANDBOX();
        // The real parser is created without a locator, so it depends on no other service here.
        ASSERT_EQ(ozu::CreateInstance(static_cast<ozu::IServiceLocator*>(nullptr), m_parser.Ref()), ozu::sOk);
        m_locator.Offer<procfs::IParser>(m_parser.get());
    }

    // Starts /bin/sleep copied into `directory` with the given mode and checks it.
    result_t CheckProgramIn(const std::string& directory, const char* mode, std::string& offending) {
        // The mode goes to the directory, not to the program, and is set last so that it cannot
        // hinder the copy.
        EXPECT_EQ(RunCommand("rm -rf " + directory + " && mkdir -p " + directory + " && cp /bin/sleep " +
                             directory + "/sleep && chmod " + mode + " " + directory),
                  0);
        // Both ends close on exec, so end of file at the reading end tells the parent that the
        // child has left its copy of the test program.
        int started[2];
        EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string program = directory + "/sleep";
            ::execl(program.c_str(), program.c_str(), "30", nullptr);
            ::_exit(127);
        }
        ::close(started[1]);
        char ignored;
        // The parent closed its own writing end just before; with that still open, the read would
        // never end. A failed exec ends the child and closes the pipe as well, so the wait below
        // is what proves that the program started.
        EXPECT_EQ(::read(started[0], &ignored, 1), 0) << "the program runs once the pipe closes";
        ::close(started[0]);
        // The pipe closes while the new image is still being mapped: wait until its program is.
        const std::string maps = "/proc/" + std::to_string(child) + "/maps";
        bool mapped = false;
        // Up to 5000 tries with a pause of one millisecond, so a program that never appears fails
        // the test after some seconds instead of hanging it.
        for (int attempt = 0; attempt < 5000 && !mapped; ++attempt) {
            // Opened anew on each try to get a current view of the mappings.
            std::ifstream in(maps);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            mapped = text.find(directory + "/sleep") != std::string::npos;
            if (!mapped) {
                ::usleep(1000);
            }
        }
        EXPECT_TRUE(mapped) << "the program never appeared in " << maps;
        // The child must still be alive here, because its maps vanish with it; sleeping for 30
        // seconds leaves time for that. It is then killed and reaped before the result is
        // returned.
        const result_t result = CheckProcessPermissionsByPid(&m_locator, child, offending);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return result;
    }

    ozu::objptr_t<platform::procfs::Parser> m_parser;
    vorn_test::FakeLocator m_locator;
};

TEST_F(RealProcessTest, ProgramInAWorldWritableDirectory) {
    std::string offending = "untouched";
    // The program file itself is not at fault, so the directory is the one path expected in the
    // text.
    EXPECT_EQ(CheckProgramIn("/opt/world-writable", "0777", offending), ozu::eProhibited);
    EXPECT_EQ(offending, "/opt/world-writable");
}

TEST_F(RealProcessTest, ProgramInARootOnlyDirectory) {
    std::string offending = "untouched";
    // Passing requires every file that the program maps to pass, including any system libraries it
    // loads; the text is printed on failure to show which one did not.
    EXPECT_EQ(CheckProgramIn("/opt/root-only", "0755", offending), ozu::sOk) << offending;
    EXPECT_EQ(offending, "untouched");
}

}  // namespace
}  // namespace qel::process_manager
