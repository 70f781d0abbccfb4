// The launcher's file operations on a scratch folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ios>
#include <string>

#include <boost/filesystem/exception.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "supervisor/launcher/launcher.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;
using boost::property_tree::ptree;

// Matches the way the launcher's log lines show a path, so expected lines can be put together from
// it.
std::string Quoted(const Path& path) {
    return "\"" + path.string() + "\"";
}

// Follows links, so it gives the bits of the file a link leads to. The mask drops the file type
// and keeps the permission, set-id and sticky bits. After a failed stat the zeroed struct makes
// the result 0.
mode_t Mode(const Path& path) {
    struct stat status = {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Googletest makes a new fixture object for each test, so each one starts with its own launcher
// and its own scratch folder.
class LauncherFilesTest : public ::testing::Test {
protected:
    const Launcher m_launcher{Launcher::Output::Inherited};
    const ScratchFolder m_folder;
};

TEST_F(LauncherFilesTest, AnIniFileReadsBackWhatWasWritten) {
    const Path file = m_folder / "vorn.ini";
    ptree written;
    // A key without a section has to come out ahead of the first section header, or it would be
    // read back as part of that section.
    written.put("Top", "1");
    written.put("General.PackageType", "deb");
    // The slashes and the percent sign must pass through unescaped in both directions.
    written.put("Watchdog.MaxMemory", "highest/2048MB/50%");
    LogCapture log;
    m_launcher.WriteIni(file, written);
    EXPECT_EQ(Content(file), "Top=1\n[General]\nPackageType=deb\n[Watchdog]\nMaxMemory=highest/2048MB/50%\n");
    // Reading into an empty tree makes the comparison cover the file alone, with nothing left over
    // from the written tree.
    ptree read;
    m_launcher.ReadIni(file, read);
    EXPECT_EQ(read, written);
    // Writing logs one line and reading logs one, in the order of the calls.
    EXPECT_EQ(log.Lines(), (Strings{Quoted(file) + " updated", "Reading " + Quoted(file) + " ..."}));
}

TEST_F(LauncherFilesTest, AnXmlFileHasADeclarationAndTwoBlanksALevel) {
    const Path file = m_folder / "appSettings.xml";
    ptree written;
    written.put("Settings.TraceLevel", "Detailed");
    LogCapture log;
    m_launcher.WriteXml(file, written);
    EXPECT_EQ(Content(file),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n  <TraceLevel>Detailed</TraceLevel>\n"
              "</Settings>\n");
    // The value has a line break and blanks on both sides: "\n    Detailed  " must read as
    // "Detailed". Without trimming, a file indented by hand would give a different setting.
    m_folder.Write("spaced.xml", "<Settings>\n  <TraceLevel>\n    Detailed  </TraceLevel>\n</Settings>\n");
    ptree read;
    m_launcher.ReadXml(m_folder / "spaced.xml", read);
    EXPECT_EQ(read.get<std::string>("Settings.TraceLevel"), "Detailed");
}

TEST_F(LauncherFilesTest, ReadingAMissingOrMalformedFileThrows) {
    LogCapture log;
    ptree tree;
    // A file that is not there is a filesystem error, which callers can tell from the parser
    // errors expected below.
    EXPECT_THROW(m_launcher.ReadIni(m_folder / "missing.ini", tree), boost::filesystem::filesystem_error);
    // The line is logged before the file is opened, so a failed read still leaves its path in the
    // log.
    EXPECT_EQ(log.Lines(), Strings{"Reading " + Quoted(m_folder / "missing.ini") + " ..."});
    // The section header has no closing bracket, which the INI parser refuses.
    m_folder.Write("bad.ini", "[General\n");
    EXPECT_THROW(m_launcher.ReadIni(m_folder / "bad.ini", tree), boost::property_tree::ini_parser_error);
    m_folder.Write("bad.xml", "<Settings>");
    EXPECT_THROW(m_launcher.ReadXml(m_folder / "bad.xml", tree), boost::property_tree::xml_parser_error);
}

TEST_F(LauncherFilesTest, AWriteReplacesTheFileWholeAndKeepsItsBits) {
    // The bits 0640 differ from the 0644 that a new file gets under the common umask 022, so a
    // replacement that lost the old bits would show.
    const Path file = m_folder.Write("agreements.ini", "[AcceptedAgreement]\nIxaaId=old\n", 0640);
    ptree tree;
    tree.put("AcceptedAgreement.IxaaId", "new");
    LogCapture log;
    m_launcher.WriteIni(file, tree);
    EXPECT_EQ(Content(file), "[AcceptedAgreement]\nIxaaId=new\n");
    EXPECT_EQ(Mode(file), 0640);
    // No temporary file may stay beside the target once the write is done.
    EXPECT_FALSE(std::filesystem::exists((m_folder / "agreements.ini.tmp").string()));

    // A new file is made as under the launcher's umask.
    const mode_t mask = ::umask(077);
    // With the mask 077, a file asked for with 0666 ends up as 0600. The mask belongs to the whole
    // process, so it is put back before anything is checked.
    m_launcher.WriteTextFile(m_folder / "pcid", "ABC");
    ::umask(mask);
    EXPECT_EQ(Mode(m_folder / "pcid"), 0600);
}

TEST_F(LauncherFilesTest, ATreeTheWriterRefusesLeavesTheFileAsItWas) {
    const Path file = m_folder.Write("vorn.ini", "[General]\nPackageType=deb\n");
    ptree deep;
    // This key lies three levels deep, while an INI file has room for a section and a key only, so
    // the writer throws.
    deep.put("General.Sub.Key", "1");
    LogCapture log;
    EXPECT_THROW(m_launcher.WriteIni(file, deep), boost::property_tree::ini_parser_error);
    // The refusal must come before the old file is touched; truncating it first would lose the
    // settings already there.
    EXPECT_EQ(Content(file), "[General]\nPackageType=deb\n");
    // The "updated" line belongs to a finished write, so a refused one logs nothing.
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(LauncherFilesTest, AWriteThroughALinkReplacesWhatTheLinkNames) {
    // The target lies in another folder than the link, so the write has to work out where the link
    // leads.
    const Path target = m_folder.Write("tree/appSettings.xml", "<old/>");
    const Path link = m_folder / "appSettings.xml";
    std::filesystem::create_symlink(target.string(), link.string());
    LogCapture log;
    m_launcher.WriteTextFile(link, "<new/>");
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the target with its old text.
    EXPECT_TRUE(std::filesystem::is_symlink(link.string()));
    EXPECT_EQ(Content(target), "<new/>");
}

TEST_F(LauncherFilesTest, AFileThatCannotBeWrittenIsAStreamFailure) {
    LogCapture log;
    // The parent folder does not exist and is not made on the way; the caller gets a stream
    // failure and no log line.
    EXPECT_THROW(m_launcher.WriteTextFile(m_folder / "missing/pcid", "ABC"), std::ios_base::failure);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(LauncherFilesTest, ATextFileHoldsExactlyTheText) {
    const Path file = m_folder / "install_date.txt";
    LogCapture log;
    m_launcher.WriteTextFile(file, "ABC");
    // No line break is added at the end, so the file is three bytes long.
    EXPECT_EQ(Content(file), "ABC");
    // The text itself goes into the log, unlike the INI write, which logs only the path.
    EXPECT_EQ(log.Lines(), Strings{Quoted(file) + " = ABC"});
}

TEST_F(LauncherFilesTest, RemoveFileLogsOnlyWhatItRemoved) {
    const Path target = m_folder.Write("target", "x");
    const Path link = m_folder / "install-previous";
    // The link leads to an existing file, so removing the target by mistake would be noticed
    // below.
    std::filesystem::create_symlink(target.string(), link.string());
    m_folder.Write("full/file", "x");
    std::filesystem::create_directory((m_folder / "empty").string());

    LogCapture log;
    // A path that does not exist is passed over without an error or a log line.
    m_launcher.RemoveFile(m_folder / "missing");
    m_launcher.RemoveFile(link);
    m_launcher.RemoveFile(m_folder / "empty");
    // A folder with something in it is refused, as removal does not descend into folders.
    EXPECT_THROW(m_launcher.RemoveFile(m_folder / "full"), boost::filesystem::filesystem_error);
    // Two of the four calls removed something, and just those two are logged, in call order.
    EXPECT_EQ(log.Lines(), (Strings{Quoted(link) + " removed", Quoted(m_folder / "empty") + " removed"}));
    // Removing the link must leave the file it leads to.
    EXPECT_TRUE(std::filesystem::exists(target.string()));
    EXPECT_TRUE(std::filesystem::exists((m_folder / "full/file").string()));
}

TEST_F(LauncherFilesTest, CopiesKeepOrReplaceWhatIsThereAsAsked) {
    const Path source = m_folder.Write("unit/vorn.service", "new", 0640);
    const Path destination = m_folder.Write("units/vorn.service", "old");
    LogCapture log;
    // The plain copy refuses an existing destination and must leave its content alone, which the
    // next check confirms.
    EXPECT_THROW(m_launcher.CopyFile(source, destination), boost::filesystem::filesystem_error);
    EXPECT_EQ(Content(destination), "old");
    m_launcher.CopyFileOverwrite(source, destination);
    EXPECT_EQ(Content(destination), "new");
    // Nothing is at this path yet, so the plain copy succeeds and the new file takes the source's
    // bits, 0640.
    m_launcher.CopyFile(source, m_folder / "units/other.service");
    EXPECT_EQ(Mode(m_folder / "units/other.service"), 0640);
    // The refused first copy has no line, so three calls give two lines.
    EXPECT_EQ(log.Lines(),
              (Strings{"File " + Quoted(source) + " copied to " + Quoted(destination),
                       "File " + Quoted(source) + " copied to " + Quoted(m_folder / "units/other.service")}));
}

TEST_F(LauncherFilesTest, NoClobberCopiesAddOnlyWhatIsMissing) {
    m_folder.Write("init/storage/appSettings.xml", "<new/>");
    // The 0600 bits let the test see that the copy keeps the source's mode.
    m_folder.Write("init/storage/tasks/a", "new", 0600);
    // This also makes the "private" folder, which the tree copy needs: cp puts the source folder
    // inside a destination that exists, giving private/storage.
    m_folder.Write("private/storage/appSettings.xml", "<old/>");
    m_folder.Write("init/agreements.ini", "new");
    LogCapture log;
    m_launcher.CopyTreeNoClobber(m_folder / "init/storage", m_folder / "private");
    m_launcher.CopyNoClobber(m_folder / "init/agreements.ini", m_folder / "agreements.ini");
    // The destination is already there, so the call succeeds and copies nothing; the file still
    // holds "<old/>" afterwards.
    m_launcher.CopyNoClobber(m_folder / "init/agreements.ini", m_folder / "private/storage/appSettings.xml");
    EXPECT_EQ(Content(m_folder / "private/storage/appSettings.xml"), "<old/>");
    EXPECT_EQ(Content(m_folder / "private/storage/tasks/a"), "new");
    EXPECT_EQ(Mode(m_folder / "private/storage/tasks/a"), 0600);
    EXPECT_EQ(Content(m_folder / "agreements.ini"), "new");
    // In the cp options, n keeps existing files, p preserves mode and times, r descends into
    // folders and v names each copy. Only the first line is compared, as cp's own output can
    // follow it.
    EXPECT_EQ(log.Lines().front(), "Running cp -nprv " + (m_folder / "init/storage").string() + " " +
                                       (m_folder / "private").string() + " ...");

    try {
        m_launcher.CopyNoClobber(m_folder / "missing", m_folder / "copy");
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        // A source that does not exist makes cp exit with 1, which becomes an exception carrying
        // the whole command. This form has no r option, as it copies a single file.
        EXPECT_EQ(error.what(), "Cmd: cp -npv " + (m_folder / "missing").string() + " " +
                                    (m_folder / "copy").string() + " failed with exit code 1");
    }
}

TEST_F(LauncherFilesTest, LinksAreMadeAndRemadeAndLogged) {
    const Path target = m_folder.Write("tree/etc/init.d/vorn", "script");
    const Path link = m_folder / "vorn";
    LogCapture log;
    // The link's target does not exist, which is allowed for a symbolic link.
    m_launcher.CreateSymlink(link, m_folder / "elsewhere");
    // The old link is dangling now, so a check that followed it would find nothing there and
    // creating the new link would then fail.
    m_launcher.RecreateSymlink(link, target);
    // The new name comes first and the existing file second, the same order as for symbolic links.
    m_launcher.CreateHardlink(m_folder / "events.db", target);
    // The name is taken by the call above. The failed attempt adds no line to the log.
    EXPECT_THROW(m_launcher.CreateHardlink(m_folder / "events.db", target),
                 boost::filesystem::filesystem_error);
    EXPECT_EQ(Content(link), "script");
    // Compares the file identity and not the content, so a mere copy of the script would not pass.
    EXPECT_TRUE(std::filesystem::equivalent(target.string(), (m_folder / "events.db").string()));
    EXPECT_EQ(log.Lines(),
              (Strings{"Symlink created " + Quoted(link) + " -> " + Quoted(m_folder / "elsewhere"),
                       Quoted(link) + " removed", "Symlink created " + Quoted(link) + " -> " + Quoted(target),
                       "Hardlink created " + Quoted(m_folder / "events.db") + " -> " + Quoted(target)}));
}

TEST_F(LauncherFilesTest, ATreesScriptsGetItsInstallLog) {
    // Rooting the tree in the scratch folder makes the launcher run the scripts written below and
    // not installed ones.
    const PatchPaths tree("vorn", m_folder.Root());
    // The script adds its own path and its arguments to "calls" and then exits. The text ends in
    // "exit " so that each use can append its own code, such as "3\n".
    const std::string script = "#!/bin/sh\necho \"$0 $*\" >>" + (m_folder / "calls").string() + "\nexit ";
    m_folder.Write("opt/orvanel/vorn/libexec/install", script + "0\n", 0755);
    m_folder.Write("opt/orvanel/vorn/libexec/uninstall", script + "3\n", 0755);
    LogCapture log;
    m_launcher.RunInstallScript(tree);
    // A failing uninstall script is reported through the exit code and does not throw, unlike a
    // failing install script.
    EXPECT_EQ(m_launcher.RunUninstallScript(tree).exitCode, 3);
    // Both scripts got the tree's install log as their only argument, one line for each run in the
    // order they ran.
    EXPECT_EQ(Content(m_folder / "calls"), tree.InstallScript().string() + " " + tree.InstallLog().string() +
                                               "\n" + tree.UninstallScript().string() + " " +
                                               tree.InstallLog().string() + "\n");
    // Replaces the script that succeeded with one that exits with 4, after "calls" has been
    // checked.
    m_folder.Write("opt/orvanel/vorn/libexec/install", script + "4\n", 0755);
    try {
        m_launcher.RunInstallScript(tree);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Cmd: " + tree.InstallScript().string() + " " + tree.InstallLog().string() +
                                    " failed with exit code 4");
    }
}

// A record that turns itself into a tree and back.
struct Record {
    std::string id;
    // Writing and reading must use the same path in the tree, or the id would not come back.
    void ToTree(ptree& tree) const { tree.put("AcceptedAgreement.IxaaId", id); }
    // This get throws if the key is absent, so a record cannot be read from an unrelated file
    // unnoticed.
    void FromTree(const ptree& tree) { id = tree.get<std::string>("AcceptedAgreement.IxaaId"); }
};

TEST_F(LauncherFilesTest, RecordsAreWrittenAndReadThroughTheirTrees) {
    const Path file = m_folder / "agreements.ini";
    LogCapture log;
    // The same WriteIni takes a record as well as a plain tree; the record fills the tree through
    // ToTree, and ReadIni hands the parsed tree to FromTree.
    m_launcher.WriteIni(file, Record{"A1"});
    Record read;
    m_launcher.ReadIni(file, read);
    EXPECT_EQ(read.id, "A1");
}

}  // namespace
}  // namespace qel::supervisor
