// The upgrade states as the install links of a scratch data directory of the sandbox
// (/var/opt/orvanel/<word>/, the folder of another product word), and the kernel module files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <boost/filesystem/exception.hpp>

#include "qel_common/tools/product_paths/install_state.h"
#include "qel_common/types/enum_names.h"
#include "supervisor/launcher/launcher.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using State = types::InstallState;

// Builds a path the way the expected log lines show it, between double quotes.
std::string Quoted(const Path& path) {
    return "\"" + path.string() + "\"";
}

// The upgrade state is not stored anywhere as a value: it follows from which install links exist
// in the data directory. Each test therefore starts with two version trees and no links, sets up
// links by hand or through SetUpgradeState, and reads the state back with Read().
class UpgradeStateTest : public ::testing::Test {
protected:
    UpgradeStateTest() {
        // Clears what an interrupted run may have left; a stale link would change the state that a
        // test starts from.
        fs::remove_all(Data());
        fs::create_directories(Data());
        for (const char* tree : {"1.0.0.0_old", "2.0.0.0_new"}) {
            fs::create_directories(Data() + tree + "/opt/orvanel/vorn/doc");
            std::ofstream(Data() + tree + "/opt/orvanel/vorn/doc/manifest.ini") << "x";
        }
    }
    ~UpgradeStateTest() override { fs::remove_all(Data()); }

    // Ends with a slash because tree and link names are appended directly. It must name the folder
    // that m_paths derives from the word "scratch", or the launcher would work on other links than
    // the tests look at.
    static std::string Data() { return "/var/opt/orvanel/scratch/"; }
    // The data directory as a log line names it.
    static std::string Folder() { return "\"/var/opt/orvanel/scratch\""; }
    static Path Link(const char* name) { return Path(Data() + name); }
    // The state the links of the scratch folder tell.
    static UpgradeState Read() {
        tools::ProductLocations where;
        // Held in a local so that the pointer from c_str() stays valid until GetInstallState has
        // returned.
        const std::string data = Data();
        where.dataDirectory = data.c_str();
        return tools::GetInstallState(where);
    }
    // Returns the text stored in the link without resolving it, so a relative target comes back as
    // the bare tree name, and a dangling link can be read too.
    static std::string Target(const char* link) { return fs::read_symlink(Link(link).string()).string(); }

    Launcher m_launcher{Launcher::Output::Inherited};
    const ProductPaths m_paths{"scratch"};
    const ScratchFolder m_folder;
};

// Walks one folder through a whole failed upgrade. With old and new for the two trees, the links
// go: current=old; upgrade=new; previous=old added; upgrade moved, so current=new; failed=new
// added; previous moved back, so current=old; upgrade=new copied from failed. Each step starts
// from the links the one before left, so the order of the table matters.
TEST_F(UpgradeStateTest, AnUpgradeThatFailsToStartIsRolledBackStepByStep) {
    const std::string C = Quoted(Link("install-current"));
    const std::string U = Quoted(Link("install-upgrade"));
    const std::string P = Quoted(Link("install-previous"));
    const std::string F = Quoted(Link("install-failed"));
    const struct {
        UpgradeState from;
        UpgradeState to;
        // Needed only by the two steps that create a link from a given name; the others pass an
        // empty string and derive the new link from an existing one.
        const char* target;
        Strings lines;  // between the two lines of the move
    } steps[] = {
        {State::NotInstalled,
         State::Installed,
         "1.0.0.0_old",
         {"Symlink created " + C + " -> \"1.0.0.0_old\""}},
        {State::Installed,
         State::PackageReconfigured,
         "2.0.0.0_new",
         {"Symlink created " + U + " -> \"2.0.0.0_new\""}},
        {State::PackageReconfigured, State::Upgrade, "", {"Symlink copied " + C + " -> " + P}},
        {State::Upgrade, State::Start, "", {"Symlink moved " + U + " -> " + C}},
        {State::Start, State::StartFailed, "", {"Symlink copied " + C + " -> " + F}},
        {State::StartFailed, State::RollingBack, "", {"Symlink moved " + P + " -> " + C}},
        {State::RollingBack, State::RolledBack, "", {"Symlink copied " + F + " -> " + U}},
    };
    for (const auto& step : steps) {
        // Both the opening and the closing line of a move carry this text; the link operation is
        // logged between them.
        const std::string move = types::ToString(step.from) + " -> " + types::ToString(step.to);
        LogCapture log;
        m_launcher.SetUpgradeState(m_paths, step.from, step.to, step.target);
        Strings lines{"Changing upgrade state " + move + " ..."};
        lines.insert(lines.end(), step.lines.begin(), step.lines.end());
        lines.push_back("Upgrade state changed " + move);
        EXPECT_EQ(log.Lines(), lines);
        // Reading the state from the links, and not from the launcher, proves that the move left
        // exactly the set of links that stands for the new state.
        EXPECT_EQ(Read(), step.to) << move;
    }
    // The rejected tree is what failed and what an upgrade would try again; the old one is current.
    EXPECT_EQ(Target("install-current"), "1.0.0.0_old");
    EXPECT_EQ(Target("install-failed"), "2.0.0.0_new");
    EXPECT_EQ(Target("install-upgrade"), "2.0.0.0_new");
    // The rejected tree has to survive the rollback, since install-failed and install-upgrade
    // still point to it.
    EXPECT_TRUE(fs::exists(Data() + "2.0.0.0_new"));

    // The next package replaces the rejected tree, which goes with its link.
    LogCapture log;
    m_launcher.SetUpgradeState(m_paths, State::RolledBack, State::PackageReconfigured, "3.0.0.0_next");
    EXPECT_EQ(log.Lines(), (Strings{"Changing upgrade state RolledBack -> PackageReconfigured ...",
                                    F + " removed", "Directory \"" + Data() + "2.0.0.0_new\" deleted",
                                    U + " removed", "Symlink created " + U + " -> \"3.0.0.0_next\"",
                                    "Upgrade state changed RolledBack -> PackageReconfigured"}));
    EXPECT_EQ(Read(), State::PackageReconfigured);
    EXPECT_FALSE(fs::exists(Data() + "2.0.0.0_new"));
}

TEST_F(UpgradeStateTest, AnAcceptedUpgradeDeletesTheTreeThatRanBefore) {
    // The targets are relative, so they resolve against the folder of the link. Current and
    // previous without an upgrade link make up the state Start.
    fs::create_directory_symlink("2.0.0.0_new", Link("install-current").string());
    fs::create_directory_symlink("1.0.0.0_old", Link("install-previous").string());
    ASSERT_EQ(Read(), State::Start);
    LogCapture log;
    // Accepting the upgrade creates no link, hence the empty target. It drops install-previous
    // together with the tree behind it, which leaves install-current alone: the state Installed.
    m_launcher.SetUpgradeState(m_paths, State::Start, State::Installed, "");
    EXPECT_EQ(log.Lines(), (Strings{"Changing upgrade state Start -> Installed ...",
                                    Quoted(Link("install-previous")) + " removed",
                                    "Directory \"" + Data() + "1.0.0.0_old\" deleted",
                                    "Upgrade state changed Start -> Installed"}));
    EXPECT_EQ(Read(), State::Installed);
    EXPECT_FALSE(fs::exists(Data() + "1.0.0.0_old"));
    EXPECT_TRUE(fs::exists(Data() + "2.0.0.0_new"));
}

// Guards the recursive delete that follows the removal of install-previous. The link itself goes
// in all four cases, but what it points to is deleted only if it is a version tree directly in the
// data directory. A refusal is logged and does not stop the move.
TEST_F(UpgradeStateTest, OnlyAVersionTreeOfTheDataDirectoryGoesWithItsLink) {
    // Names the file; the link in the second case points to the folder around it, so the file
    // vanishes if the delete follows the link.
    const fs::path outside = m_folder.Write("outside/file", "x").string();
    const struct {
        const char* what;
        std::string target;
        Strings after;  // the lines after the link's removal
    } cases[] = {
        {"a dangling link", "3.0.0.0_gone", {}},
        {"a link out of the data directory",
         outside.parent_path().string(),
         {"Can't remove " + Quoted(outside.parent_path().string()) +
          ". Reason: it is not a version tree in " + Folder()}},
        {"a link to a folder inside a tree",
         "2.0.0.0_new/opt",
         {"Can't remove \"" + Data() + "2.0.0.0_new/opt\". Reason: it is not a version tree in " + Folder()}},
        {"a link to the data directory",
         ".",
         {"Can't remove " + Folder() + ". Reason: it is not a version tree in " + Folder()}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        // Both links are made anew for each case, because the call consumes install-previous and
        // the end of the loop removes install-current. Creating a link over an existing one would
        // throw.
        fs::create_directory_symlink("2.0.0.0_new", Link("install-current").string());
        fs::create_directory_symlink(item.target, Link("install-previous").string());
        LogCapture log;
        m_launcher.SetUpgradeState(m_paths, State::Start, State::Installed, "");
        Strings lines{"Changing upgrade state Start -> Installed ...",
                      Quoted(Link("install-previous")) + " removed"};
        lines.insert(lines.end(), item.after.begin(), item.after.end());
        lines.push_back("Upgrade state changed Start -> Installed");
        EXPECT_EQ(log.Lines(), lines);
        EXPECT_EQ(Read(), State::Installed);
        EXPECT_TRUE(fs::exists(outside));
        // The tree behind install-current must stay whole, also in the case where install-previous
        // points inside it and in the one where it points to the folder that holds it.
        EXPECT_TRUE(fs::exists(Data() + "2.0.0.0_new/opt/orvanel/vorn/doc/manifest.ini"));
        fs::remove(Link("install-current").string());
    }
}

// Two kinds of move leave the links alone. A move from a state to itself returns without a log
// line, even for states the folder is not in. A pair that is no step of an upgrade throws a
// logic_error that names it.
TEST_F(UpgradeStateTest, AMoveOutsideTheUpgradeChangesNothing) {
    fs::create_directory_symlink("1.0.0.0_old", Link("install-current").string());
    {
        LogCapture log;
        for (const UpgradeState state : {State::NotInstalled, State::Installed, State::UpgradeFailed,
                                         State::RolledBack, State::UpgradeWithRenaming})
            m_launcher.SetUpgradeState(m_paths, state, state, "2.0.0.0_new");
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(Read(), State::Installed);
    }
    const struct {
        UpgradeState from;
        UpgradeState to;
        std::string error;
    } cases[] = {
        {State::PackageReconfigured, State::Start,
         "Unexpected upgrade state transition PackageReconfigured -> Start"},
        {State::Installed, State::UpgradeWithRenaming,
         "Unexpected upgrade state transition Installed -> UpgradeWithRenaming"},
        {State::Installed, State::UpgradeFailed,
         "Unexpected upgrade state transition Installed -> UpgradeFailed"},
    };
    for (const auto& item : cases) {
        LogCapture log;
        try {
            m_launcher.SetUpgradeState(m_paths, item.from, item.to, "2.0.0.0_new");
            ADD_FAILURE() << item.error;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), item.error);
        }
        // The opening line is written before the pair is rejected, and the exception comes before
        // a closing one.
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(Read(), State::Installed);
    }
}

TEST_F(UpgradeStateTest, AnExistingLinkIsNoPlaceForANewOne) {
    fs::create_directory_symlink("1.0.0.0_old", Link("install-current").string());
    LogCapture log;
    // The from state contradicts the folder, which already has install-current. The failure comes
    // from creating the link, so the boost exception reaches the caller, the closing line is
    // missing and the old target is kept.
    EXPECT_THROW(m_launcher.SetUpgradeState(m_paths, State::NotInstalled, State::Installed, "2.0.0.0_new"),
                 boost::filesystem::filesystem_error);
    EXPECT_EQ(log.Lines(), Strings{"Changing upgrade state NotInstalled -> Installed ..."});
    EXPECT_EQ(Target("install-current"), "1.0.0.0_old");

    // A prepared tree is replaced by the next one.
    fs::create_directory_symlink("2.0.0.0_new", Link("install-upgrade").string());
    LogCapture replaced;
    m_launcher.SetUpgradeState(m_paths, State::Installed, State::PackageReconfigured, "3.0.0.0_next");
    EXPECT_EQ(replaced.Lines(),
              (Strings{"Changing upgrade state Installed -> PackageReconfigured ...",
                       Quoted(Link("install-upgrade")) + " removed",
                       "Symlink created " + Quoted(Link("install-upgrade")) + " -> \"3.0.0.0_next\"",
                       "Upgrade state changed Installed -> PackageReconfigured"}));
}

TEST(KernelModulesTest, TheModuleFilesAreRemovedWhereThereAreAny) {
    const Launcher launcher(Launcher::Output::Inherited);
    const ProductPaths paths;
    const std::vector<Path> files = launcher.GetKernelModuleFiles(paths);
    // ASSERT, because the next two lines index the vector.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], paths.KernelModules() / "quv4fs_oas.ko");
    EXPECT_EQ(files[1], paths.KernelModules() / "redirfs.ko");
    // The module folder lies in the sandbox's layer over /usr/lib.
    fs::create_directories(paths.KernelModules().string());
    for (const Path& file : files)
        std::ofstream(file.string()) << "module";
    LogCapture log;
    launcher.RemoveKernelModules(paths);
    // The second call finds no files and must neither fail nor log, so the capture holds the two
    // lines of the first call only.
    launcher.RemoveKernelModules(paths);
    EXPECT_EQ(log.Lines(), (Strings{Quoted(files[0]) + " removed", Quoted(files[1]) + " removed"}));
}

}  // namespace
}  // namespace qel::supervisor
