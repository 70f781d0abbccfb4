/*
 * Exercises the launcher's utilities against real programs, files and processes. RunCmd is checked
 * from both ends: the CmdResult it returns and the log lines it writes, with an optional stream
 * that collects the child's output. The file readers work on a ScratchFolder that disappears with
 * the test, and the GUID set functions on property trees in memory. Tests that change the
 * environment put it back after the command has run, because the whole test process shares it.
 */
#include "supervisor/utils/utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <boost/exception/get_error_info.hpp>
#include <boost/property_tree/ptree.hpp>

#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;

// RunCmd itself only reports: the code comes back in the result and the log holds just the
// "Running" line. The caller then chooses between Check, which throws the failure text, and
// LogFailure, which writes the same text to the log.
TEST(RunCmdTest, ANonZeroExitIsReturnedAndOnlyCheckThrows) {
    LogCapture log;
    const CmdResult result = RunCmd("/usr/bin/false");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.command, "/usr/bin/false");
    EXPECT_EQ(log.Lines(), Strings{"Running /usr/bin/false ..."});
    try {
        result.Check();
        ADD_FAILURE() << "Check did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cmd: /usr/bin/false failed with exit code 1");
        // get_error_info returns a pointer to the stored value, or null if the exception carries
        // none, so the assertion has to come before the dereference.
        const char* const* function = boost::get_error_info<boost::throw_function>(error);
        ASSERT_NE(function, nullptr);
        EXPECT_STREQ(*function, "void qel::supervisor::CmdResult::Check() const");
        const char* const* file = boost::get_error_info<boost::throw_file>(error);
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(*file, "supervisor/utils");
    }
    // The log compared below has one new line, which shows that Check threw without logging
    // anything.
    result.LogFailure();
    EXPECT_EQ(log.Lines(),
              (Strings{"Running /usr/bin/false ...", "Cmd: /usr/bin/false failed with exit code 1"}));
}

TEST(RunCmdTest, HowTheCommandEndedIsLoggedAndReturned) {
    const struct {
        Strings words;
        // A program that cannot be started and one ended by a signal both give 1, the same as a
        // plain exit with 1; only the logged line tells them apart. A plain non-zero exit gets no
        // such line from RunCmd.
        std::int32_t exitCode;
        std::optional<std::string> failure;  // the line after "Running ... ..."
    } cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, 0, std::nullopt},
        {{"/bin/sh", "-c", "exit 3"}, 3, std::nullopt},
        {{"/bin/sh", "-c", "exit 255"}, 255, std::nullopt},
        {{"/no/such/program", "x"}, 1, "Cmd: /no/such/program x failed. Reason: No such file or directory"},
        {{"no-such-program-of-vorn"},
         1,
         "Cmd: no-such-program-of-vorn failed. Reason: No such file or directory"},
        {{"/dev/null"}, 1, "Cmd: /dev/null failed. Reason: Permission denied"},
        {{"/bin/sh", "-c", "kill -KILL $$"}, 1, "Cmd: /bin/sh -c kill -KILL $$ failed by signal 9"},
        {{"   "}, 1, "Cmd:     failed. Reason: No such file or directory"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const CmdResult result = RunCmd(c.words, nullptr);
        const std::string command = result.command;
        EXPECT_EQ(result.exitCode, c.exitCode) << command;
        // The command is printed as given, so the case of three blanks yields "Cmd:", five blanks
        // and "failed".
        Strings expected{"Running " + command + " ..."};
        if (c.failure)
            expected.push_back(*c.failure);
        EXPECT_EQ(log.Lines(), expected) << command;
        // LogFailure hands back a result that can be tested in the same expression. It may add a
        // log line, so it runs after the lines have been compared.
        EXPECT_EQ(result.exitCode == 0, result.LogFailure().exitCode == 0);
    }
}

// The output is far larger than a pipe normally holds, so the sink has to be filled while the
// child runs; waiting for its end first would block both sides. The exact order also requires both
// streams to arrive through one channel.
TEST(RunCmdTest, ASinkReceivesAllOutputInTheOrderWritten) {
    // About 1.6 MB, standard output and standard error taking turns line by line.
    const std::string script =
        "i=0; while [ $i -lt 40000 ]; do echo \"out $i ..........\"; echo \"err $i ..........\" >&2; "
        "i=$((i+1)); done";
    std::string expected;
    for (int i = 0; i < 40000; ++i)
        expected += "out " + std::to_string(i) + " ..........\nerr " + std::to_string(i) + " ..........\n";
    std::ostringstream sink;
    LogCapture log;
    const CmdResult result = RunCmd(&sink, "/bin/sh", "-c", script);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_GT(expected.size(), std::size_t{1} << 20);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts; the sizes are
    // reported instead.
    EXPECT_TRUE(sink.str() == expected) << "received " << sink.str().size() << " of " << expected.size();
    EXPECT_EQ(log.Lines().size(), 1u);
}

// printf repeats its format for each argument, so the brackets show where the splitting put the
// boundaries. Quotes group only when they open a word: "b c" becomes one argument without its
// quotes, and "" becomes an empty one, but a"b c"d stays whole with its quotes kept. A backslash
// before a quote yields the plain quote.
TEST(RunCmdTest, OneWordIsACommandLineSplitAtBlanksOutsideQuotes) {
    const struct {
        std::string line;
        std::string printed;
    } cases[] = {
        {"/usr/bin/printf [%s] a  b", "[a][b]"},
        {"  /usr/bin/printf [%s]   lead", "[lead]"},
        {"/usr/bin/printf [%s] \"b c\" d", "[b c][d]"},
        {"/usr/bin/printf [%s] \"\" z", "[][z]"},
        {"/usr/bin/printf [%s] x\\\"y", "[x\"y]"},
        {"/usr/bin/printf [%s] a\"b c\"d", "[a\"b c\"d]"},
        {"printf [%s] found", "[found]"},
    };
    for (const auto& c : cases) {
        std::ostringstream sink;
        LogCapture log;
        const CmdResult result = RunCmd(&sink, c.line);
        EXPECT_EQ(result.exitCode, 0) << c.line;
        EXPECT_EQ(result.command, c.line);
        EXPECT_EQ(sink.str(), c.printed) << c.line;
        EXPECT_EQ(log.Lines(), Strings{"Running " + c.line + " ..."});
    }
}

// With more than one word nothing is split or unquoted. The command text merely joins the words
// with blanks, so it serves for messages and cannot be split back into the same arguments.
TEST(RunCmdTest, SeveralWordsAreTheArgumentsAsTheyStand) {
    std::ostringstream sink;
    LogCapture log;
    const CmdResult result = RunCmd(&sink, "/usr/bin/printf", "[%s]", "a  b", "\"q\"", Path("/x y"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(sink.str(), "[a  b][\"q\"][/x y]");
    EXPECT_EQ(result.command, "/usr/bin/printf [%s] a  b \"q\" /x y");
}

TEST(RunCmdTest, ABareProgramNameIsNeverLookedUpThroughPath) {
    const ScratchFolder folder;
    // The decoy leaves a marker file if it ever runs, and it would not copy anything, so both the
    // missing marker and the copied content prove which cp was used.
    const Path decoy = folder.Write("cp", "#!/bin/sh\ntouch " + folder.Text() + "/decoy-ran\n", 0755);
    const Path source = folder.Write("source", "copied");
    const char* path = std::getenv("PATH");
    const std::string savedPath = path != nullptr ? path : "";
    setenv("PATH", (folder.Text() + ":" + savedPath).c_str(), 1);
    std::ostringstream sink;
    LogCapture log;
    const CmdResult result = RunCmd(&sink, "cp", "-npv", source, folder / "target");
    // Restored before the expectations, so that later tests do not search the scratch folder,
    // which is deleted at the end of this one.
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(result.exitCode, 0) << sink.str();
    EXPECT_EQ(Content(folder / "target"), "copied");
    EXPECT_FALSE(std::filesystem::exists((folder / "decoy-ran").string()));
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_TRUE(log.Lines().front().starts_with("Running cp -npv ")) << log.Lines().front();
}

TEST(RunCmdTest, TheChildHasTheLaunchersEnvironment) {
    setenv("VORN_UTILS_TEST_MARK", "seen", 1);
    std::ostringstream sink;
    LogCapture log;
    RunCmd(&sink, "/usr/bin/env");
    unsetenv("VORN_UTILS_TEST_MARK");
    // The newline in front ties the match to the start of a line, so a longer name ending in the
    // same text would not pass.
    EXPECT_NE(sink.str().find("\nVORN_UTILS_TEST_MARK=seen\n"), std::string::npos);
}

// A bare name is looked up and must exist, while an absolute path comes back unchanged, even if
// nothing is there.
TEST(ResolvePathTest, FindsProgramsInTheSystemFoldersOnly) {
    EXPECT_EQ(ResolvePath("sh"), Path("/usr/bin/sh"));
    EXPECT_EQ(ResolvePath("/not/checked"), Path("/not/checked"));
    try {
        ResolvePath("no-such-program-of-vorn");
        ADD_FAILURE() << "ResolvePath did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no-such-program-of-vorn not found");
    }
}

// The base must match the leading elements of the path, so "/opt/ab" is not in "/opt/a" although
// the text begins alike. A trailing slash on the base counts as a further element: "/opt/a/b" is
// in "/opt/a/", but "/opt/a" is not. An empty base has no elements to compare and holds any path.
TEST(IsSubPathTest, ComparesElementByElement) {
    const struct {
        const char* path;
        const char* base;
        bool expected;
    } cases[] = {
        {"/opt/a/b", "/opt/a", true}, {"/opt/a/b", "/opt/a/", true},
        {"/opt/ab", "/opt/a", false}, {"/opt/a", "/opt/a", true},
        {"/opt/a", "/opt/a/", false}, {"/opt/a/", "/opt/a/", true},
        {"/opt", "/opt/a", false},    {"/opt/a/x", "/opt/a/", true},
        {"/opt/a", "/", true},        {"opt/a", "/opt", false},
        {"a/b", "a", true},           {"/opt/a", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSubPath(c.path, c.base), c.expected) << c.path << " in " << c.base;
}

TEST(ReadFileTest, ReadsTheWholeFileOrLeavesTheContent) {
    const ScratchFolder folder;
    std::string content = "old";
    EXPECT_EQ(ReadFile(folder / "missing", content), std::errc::no_such_file_or_directory);
    EXPECT_EQ(ReadFile(Path(folder.Text()), content), std::errc::is_a_directory);
    EXPECT_EQ(content, "old");
    // The length is given because the text has a zero byte in it, at which a plain literal would
    // end.
    const std::string bytes("a\0b\nc", 5);
    EXPECT_FALSE(ReadFile(folder.Write("file", bytes), content));
    EXPECT_EQ(content, bytes);
}

// Braces are optional and letter case does not matter, but the whole trimmed text must be one
// GUID: an extra digit at the end fails, and so does a 0 in the place of a hyphen.
TEST(ReadPcidTest, AcceptsOneGuidWithWhiteSpaceAround) {
    const ScratchFolder folder;
    const struct {
        std::string content;
        result_t result;
        std::string logged;  // after the path is known
    } cases[] = {
        {" {01234567-89Ab-cDeF-fedc-BA9876543210}\n", ozu::sOk, ""},
        {"01234567-89ab-cdef-fedc-ba9876543210\r\n\t", ozu::sOk, ""},
        {"01234567-89ab-cdef-fedc-ba98765432100", ozu::eFail,
         "Bad PCID format: 01234567-89ab-cdef-fedc-ba98765432100"},
        {"01234567-89ab-cdef0fedc-ba9876543210", ozu::eFail,
         "Bad PCID format: 01234567-89ab-cdef0fedc-ba9876543210"},
        {"", ozu::eFail, "Bad PCID format: "},
    };
    for (const auto& c : cases) {
        const Path file = folder.Write("pcid", c.content);
        ozu::guid_t pcid;
        LogCapture log;
        EXPECT_EQ(ReadPcid(file, pcid), c.result) << c.content;
        if (c.result == ozu::sOk) {
            // Bytes are stored in the order they are written; a layout with a little-endian first
            // field would have 0x67 here.
            EXPECT_EQ(pcid.bytes[0], 0x01);
            EXPECT_EQ(ozu::GuidToString(pcid), "01234567-89AB-CDEF-FEDC-BA9876543210");
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_EQ(log.Lines(), Strings{c.logged + ", from file: " + Format("%1%", file)});
            EXPECT_EQ(pcid, ozu::guid_t{});
        }
    }
    ozu::guid_t pcid;
    LogCapture log;
    // A missing file gives the same result code as a malformed one, so only the log message tells
    // the two apart.
    EXPECT_EQ(ReadPcid(folder / "none", pcid), ozu::eFail);
    EXPECT_EQ(log.Lines(), Strings{"File with PCID not found: \"" + folder.Text() + "/none\""});
}

// One array element per level of the tree, passed with its count; the tests reach the same node
// with the dotted path "AcceptedAgreement.IxaaId".
const char* const kAgreementKey[] = {"AcceptedAgreement", "IxaaId"};
const ozu::guid_t kFirst = ozu::GuidFromString("01234567-89ab-cdef-fedc-ba9876543210");
const ozu::guid_t kSecond = ozu::GuidFromString("fedcba98-7654-3210-0123-456789abcdef");

// Entries are split at commas and trimmed. Empty ones and "not-a-guid" are dropped without a log
// line, and the GUIDs found are added to the set, so a caller that wants only the stored ones must
// pass an empty set.
TEST(GuidSetTest, ReadingSkipsWhatIsNoGuidAndKeepsWhatTheSetHeld) {
    boost::property_tree::ptree tree;
    tree.put("AcceptedAgreement.IxaaId", " {01234567-89AB-cdef-fedc-ba9876543210} ,,  , not-a-guid,");
    GuidSet set{kSecond};
    LogCapture log;
    ReadGuidSet(tree, kAgreementKey, 2, set);
    EXPECT_EQ(set, (GuidSet{kFirst, kSecond}));
    const char* const missing[] = {"AcceptedAgreement", "Other"};
    // A key that is absent is no error and leaves the set as it was.
    ReadGuidSet(tree, missing, 2, set);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(log.Text().empty());
}

// The output does not depend on the order of insertion: kSecond is given first, but kFirst is
// written first because 0x01 sorts before 0xFE.
TEST(GuidSetTest, WritingListsUpperCaseGuidsInByteOrder) {
    boost::property_tree::ptree tree;
    WriteGuidSet(tree, kAgreementKey, 2, GuidSet{kSecond, kFirst});
    EXPECT_EQ(tree.get<std::string>("AcceptedAgreement.IxaaId"),
              "01234567-89AB-CDEF-FEDC-BA9876543210, FEDCBA98-7654-3210-0123-456789ABCDEF");
    GuidSet read;
    ReadGuidSet(tree, kAgreementKey, 2, read);
    EXPECT_EQ(read, (GuidSet{kFirst, kSecond}));
}

TEST(GuidSetTest, AnEmptySetRemovesTheKeyButKeepsItsSection) {
    boost::property_tree::ptree tree;
    tree.put("AcceptedAgreement.IxaaId", "01234567-89ab-cdef-fedc-ba9876543210");
    tree.put("AcceptedAgreement.Other", "kept");
    WriteGuidSet(tree, kAgreementKey, 2, GuidSet{});
    EXPECT_FALSE(tree.get_child_optional("AcceptedAgreement.IxaaId"));
    EXPECT_EQ(tree.get<std::string>("AcceptedAgreement.Other"), "kept");

    boost::property_tree::ptree fresh;
    WriteGuidSet(fresh, kAgreementKey, 2, GuidSet{});
    // The section is created even when there is nothing to write in it.
    ASSERT_TRUE(fresh.get_child_optional("AcceptedAgreement"));
    EXPECT_TRUE(fresh.get_child("AcceptedAgreement").empty());

    const char* const topLevel[] = {"IxaaId"};
    WriteGuidSet(fresh, topLevel, 1, GuidSet{});
    // A key of one element has no section above it, and here the node stays with an empty value;
    // the default "absent" would show up if it had been removed.
    EXPECT_EQ(fresh.get<std::string>("IxaaId", "absent"), "");
}

TEST(ProcessExecutableTest, ReadsTheExecutableLinkOfAProcess) {
    std::string target = "old";
    EXPECT_FALSE(GetProcessExecutable(::getpid(), target));
    EXPECT_EQ(target, std::filesystem::read_symlink("/proc/self/exe").string());
    // This number is above the highest process id Linux can assign, so no such process can exist.
    // Unlike ReadFile, the function clears its output on failure.
    EXPECT_EQ(GetProcessExecutable(0x7ffffff0, target), std::errc::no_such_file_or_directory);
    EXPECT_EQ(target, "");
}

// The parts are signed, so -1 prints as such, and 2147483647 is the largest 32-bit value.
TEST(VersionTextTest, WritesAllFourPartsInDecimal) {
    EXPECT_EQ(ToString(Version(1, 2, 3, 4)), "1.2.3.4");
    EXPECT_EQ(ToString(Version(10, 0, 0, 0)), "10.0.0.0");
    EXPECT_EQ(ToString(Version(-1, 0, 7, 2147483647)), "-1.0.7.2147483647");
}

}  // namespace
}  // namespace qel::supervisor
