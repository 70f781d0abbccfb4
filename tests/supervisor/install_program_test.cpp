// The install and uninstall commands of the launcher in the sandbox, end to end: the build laid out as
// the package unpacks it, a fresh installation from it, upgrades of the running product, bad input,
// and the uninstall with the firewall of a private network namespace. The stand-ins of the system
// tools answer for the service registration.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/paths/paths.h"
#include "tests/supervisor/harness/launcher_run.h"
#include "tests/supervisor/harness/product_tree.h"
#include "tests/supervisor/harness/stand_ins.h"
#include "tests/supervisor/utils/log_capture.h"
#include "version/product_version.h"

namespace qel::supervisor {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::Banner;
using testing::Eventually;
using testing::Outcome;
using testing::RunLauncher;

const ProductPaths kProduct;
// The folder of the version trees and of the install-current and install-upgrade links. It ends in
// "/", so names are appended to it directly.
const std::string kData = "/var/opt/orvanel/vorn/";
const std::string kVersion = qel::version::kText;
const std::string kBold = "\x1b[1m";
const std::string kPlain = "\x1b[0m";
// In the order in which the installation makes them. The test of a failing groupadd relies on it:
// vornadmin exists by then, the groups from vornuser on do not.
const Strings kGroups = {"vornadmin", "vornuser", "vornaudit", "novorn"};

// Callers append relative paths such as "opt/orvanel" directly, so the folder's string has to end
// in "/".
std::string Package() {
    return kProduct.PackageDir().string();
}

// The package tree's launcher: the only one before the first installation.
std::string PackageLauncher() {
    return Package() + "opt/orvanel/vorn/libexec/launcher";
}

// A file that is missing or cannot be opened reads as empty text. Polling for content can
// therefore start before the file exists, but a check that some text is absent also passes when
// there is no file.
std::string Read(const fs::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// An existing file is truncated in place, so every hard link to it sees the new content. For files
// that a version tree shares with the package, use Replace.
void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// Writes the file anew, so that a hard link to the old content keeps it.
void Replace(const fs::path& path, const std::string& content) {
    // The mode is taken before the removal, since the new file starts with default permissions and
    // would lose, for example, an execute bit.
    const fs::perms mode = fs::status(path).permissions();
    fs::remove(path);
    Write(path, content);
    fs::permissions(path, mode);
}

// The overload with an error code doesn't throw: a missing path, or one that is no symlink, gives
// an empty string. Tests compare with "" to say that there is no link. The target comes back as
// stored, relative or absolute.
std::string Link(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

bool GroupExists(const std::string& name) {
    std::ifstream file("/etc/group");
    for (std::string line; std::getline(file, line);) {
        // The colon ends the name field, so the whole name has to match: "vornadmin" finds
        // "vornadmin:x:990:", while "vorn" finds neither that line nor the one of vornuser.
        if (line.rfind(name + ":", 0) == 0)
            return true;
    }
    return false;
}

// The names of the event files, and the text of the first of an event.
Strings EventFiles() {
    Strings names;
    for (const auto& entry : fs::directory_iterator(kProduct.OfflineEventsDir().string()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order. Sorting gives EventFile the same first match
    // on each run when an event has several files.
    std::sort(names.begin(), names.end());
    return names;
}
std::string EventFile(const std::string& event) {
    for (const std::string& name : EventFiles()) {
        // The dot makes the event name match whole: asking for "Installed" doesn't find a file
        // that ends in ".PatchInstalled".
        if (name.ends_with("." + event))
            return Read(kProduct.OfflineEventsDir().string() + name);
    }
    return {};
}
// Goes by content, so an event file that exists but is empty counts as no event.
bool HasEvent(const std::string& event) {
    return !EventFile(event).empty();
}

// The restart command of the restart the install asked for: from its offline event file, or, where a
// running service has already taken that file in, from the event's row in the events database.
std::string RestartCommandAsked(const fs::path& eventsDb) {
    const std::string file = EventFile("ProgramRestartRequired");
    if (!file.empty())
        return file;
    std::ostringstream stored;
    // The query builds its answer in the form "RestartCommand=...", as in the event file, so the
    // caller can search both sources for one text. The exit code is not looked at: a row not yet
    // stored, or a failed query, gives text without the command, and the caller asks again through
    // Eventually.
    RunCmd(&stored, "/usr/bin/sqlite3", eventsDb.string(),
           "SELECT 'RestartCommand=' || RestartCommand FROM Events WHERE EventType = 80");
    return stored.str();
}

// The texts have to appear in this order, but other lines may lie between them: lists below name
// the first and the last group and leave out those in the middle. The check doesn't end the test,
// so later expectations still report.
void ExpectInOrder(const Outcome& outcome, const Strings& texts) {
    std::string missing;
    EXPECT_TRUE(outcome.LoggedInOrder(texts, &missing)) << "not logged in order: " << missing << "\n"
                                                        << outcome.log;
}

// The form in which the launcher's log writes paths.
std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// Each test works on the same absolute paths, groups and pid file of the sandbox, so two of them
// must not run at once. Isolation comes from Clean, which runs before and after each test, and
// from the two package files that are saved in SetUp and put back in TearDown.
class InstallProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The two package files are saved before the test can change them, since
        // UnpackNewerPackage edits them in the package itself and no other copy of the old text is
        // kept.
        for (const fs::path& file : {Manifest(), DefaultSettings()})
            m_package.emplace_back(file, Read(file));
        Clean();
    }
    void TearDown() override {
        // The installed trees go first, then the package files return to their saved content.
        // Without that, a test after an upgrade would start from a package of version 1.0.1.0.
        Clean();
        for (const auto& [file, content] : m_package)
            Replace(file, content);
    }

    // The package's files that a test unpacks anew.
    static fs::path Manifest() { return Package() + "opt/orvanel/vorn/doc/manifest.ini"; }
    static fs::path DefaultSettings() {
        return Package() + "opt/orvanel/vorn/shared/init/storage/appSettings.xml";
    }

    // Back to the package as unpacked: no installed version, no links, no groups, no product files in
    // the shared data folder.
    void Clean() {
        // The service has to end before its files go, or it could go on writing into folders that
        // are being emptied.
        StopProduct();
        for (const auto& entry : fs::directory_iterator(kData)) {
            const std::string name = entry.path().filename().string();
            // The prefix with "_" takes the version trees of any date, and "install-" takes the
            // current and the upgrade link. On a symlink, remove_all deletes the link and not what
            // it leads to, so a link that leads nowhere goes as well.
            if (name.rfind(kVersion + "_", 0) == 0 || name.rfind("install-", 0) == 0 || name == "private" ||
                name == "upgrade.ini")
                fs::remove_all(entry.path());
        }
        // These outlive a version tree, and a leftover would change the next test: a kept pcid,
        // for example, would be reported as already installed instead of generated. A name that
        // doesn't exist is no error.
        for (const char* file : {"vorn.ini", "pcid", "agreements.ini", "install_date.txt", "updates"})
            fs::remove_all(kProduct.CommonDir().string() + file);
        // HasEvent looks for any file of an event, so one left by an earlier test would pass for a
        // new one.
        for (const auto& entry : fs::directory_iterator(kProduct.OfflineEventsDir().string()))
            fs::remove(entry.path());
        // The live paths are symlinks into the current tree. Removing them leaves their targets
        // alone.
        for (const char* link : {"/opt/orvanel/vorn", "/etc/init.d/vorn"})
            fs::remove(link);
        LogCapture quiet;
        // Groups are asked for first, because groupdel fails for a group that doesn't exist. The
        // capture above takes the log lines of these commands.
        for (const std::string& group : kGroups) {
            if (GroupExists(group))
                RunCmd("/usr/sbin/groupdel", group);
        }
    }

    static void StopProduct() {
        // Stays 0 when the pid file is missing or holds no number. The test for a positive number
        // below matters, because kill with 0 addresses the caller's own process group.
        pid_t server = 0;
        std::ifstream(kProduct.WdserverPidFile().string()) >> server;
        // Signal 0 sends nothing and only asks whether the process exists, so a pid file left by a
        // dead server doesn't lead to an attempt to end it.
        if (server > 0 && ::kill(server, 0) == 0)
            testing::EndProcess(server);
        fs::remove(kProduct.WdserverPidFile().string());
    }

    // Runs the package's launcher, for an upgrade too, as the new package brings its own. The
    // default words name a package type because the installation fails without one; a test that
    // passes its own words has to repeat it.
    static Outcome Install(const std::string& date, Strings more = {"--package-type", "deb"}) {
        Strings words{"--install", date};
        words.insert(words.end(), more.begin(), more.end());
        return RunLauncher(words, PackageLauncher());
    }

    // The package tree of a newer version, as the package manager unpacks it over the old one; its
    // default settings name a proxy, without one.
    static void UnpackNewerPackage(const std::string& version) {
        const fs::path manifest = Manifest();
        // The pattern ends at the line break, so the manifest's other lines stay. Replace makes a
        // new file here: the installed tree holds a hard link to the old manifest and keeps the
        // old version, which the upgrade then reports as installed.
        Replace(manifest, std::regex_replace(Read(manifest), std::regex("ProductVersion=[^\n]*"),
                                             "ProductVersion=" + version));
        // The empty element gives the upgrade a setting to fill: it logs ProxyServer as changed,
        // with an empty previous value.
        Replace(DefaultSettings(), Read(DefaultSettings()) + "<ProxyServer></ProxyServer>\n");
    }

    // A new fixture object is made for each test, so the recorded calls start empty and can be
    // compared as a whole list.
    testing::StandIns m_tools;
    // Path and original content of the package files that TearDown puts back.
    std::vector<std::pair<fs::path, std::string>> m_package;
};

TEST_F(InstallProgramTest, AFreshInstallationMakesTheVersionTreeFromThePackage) {
    const Outcome outcome = Install("20240301");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    const std::string tree = kData + kVersion + "_20240301";
    // The order shows the stages: the tree is linked from the package, the groups are made, the
    // tree's own install script runs, then come the single parts, and the install-current link is
    // set near the end. The empty strings are blank log lines around the messages to the user.
    ExpectInOrder(
        outcome,
        {Banner("--install 20240301 --package-type deb", '='),
         "Mode: Install",
         "Is running: 0",
         "Running cp -rplvPT " + Package() + " " + tree + " ...",
         "Language: en",
         "Product name: Orvanel Vorn",
         "Installing version: " + kVersion,
         "Is margin upgrade: 0",
         "Running /usr/sbin/groupadd -rf vornadmin ...",
         "Running /usr/sbin/groupadd -rf novorn ...",
         "Running " + tree + "/opt/orvanel/vorn/libexec/install " + tree +
             "/var/opt/orvanel/vorn/private/install.log ...",
         "Installing storage ...",
         "Installing common ...",
         "Installing updates ...",
         "Installing config ...",
         "Property General.PackageType=deb added",
         "Installing PCID ...",
         "Generate new PCID",
         "Installing agreements ...",
         "Installing settings ...",
         "Installing events ...",
         "Saving previous logs ...",
         "Installing service ...",
         Quoted(kData + "common/install_date.txt") + " = 20240301",
         "Current upgrade state: NotInstalled",
         "Symlink created " + Quoted(kData + "install-current") + " -> " + Quoted(kVersion + "_20240301"),
         "Running /usr/sbin/chkconfig --add vorn ...",
         "",
         "The application 'Orvanel Vorn' was successfully installed but must be configured "
         "before use.",
         "",
         "Please run script '/opt/orvanel/vorn/bin/vorn-setup.pl' for application configuration",
         "",
         "Uxtelvo is not running",
         Banner("exit(0)", '<')});
    // These lines belong to an upgrade. A fresh installation has no earlier version to report or
    // to take over from.
    for (const char* absent :
         {"Updating SELinux policy ...", "Installed version: ", "Installing version specifics ..."})
        EXPECT_FALSE(outcome.Logged(absent)) << absent;

    // Every file of the tree is the package's own file.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Package())) {
        // Folders can't be hard links and symlinks are copied as links, so the comparison is left
        // to regular files.
        if (entry.is_symlink() || !entry.is_regular_file())
            continue;
        const fs::path copy = tree / fs::relative(entry.path(), Package());
        struct stat original {
        }, linked{};
        // lstat looks at the name itself: if the tree held a symlink to the package's file instead
        // of a hard link, the inode numbers would differ and the test would fail.
        ASSERT_EQ(::lstat(entry.path().c_str(), &original), 0);
        ASSERT_EQ(::lstat(copy.c_str(), &linked), 0) << copy;
        EXPECT_EQ(original.st_ino, linked.st_ino) << copy;
        ++files;
    }
    // Keeps the loop from passing without having compared anything, should the package be empty or
    // its path wrong.
    EXPECT_GT(files, 10u);
    // The link holds the bare folder name, not an absolute path, so it is resolved within the data
    // folder.
    EXPECT_EQ(Link(kData + "install-current"), kVersion + "_20240301");

    EXPECT_TRUE(
        std::regex_match(Read(kProduct.PcidFile().string()),
                         std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << Read(kProduct.PcidFile().string());
    EXPECT_EQ(Read(kProduct.InstallDateFile().string()), "20240301");
    const std::string ini = Read(kProduct.ProductIni().string());
    EXPECT_NE(ini.find("PackageType=deb"), std::string::npos) << ini;
    // The new identity goes to a file of its own and must not be written to the product's ini file
    // too.
    EXPECT_EQ(ini.find("PCID"), std::string::npos) << ini;
    for (const std::string& group : kGroups)
        EXPECT_TRUE(GroupExists(group)) << group;
    EXPECT_EQ(Link("/etc/init.d/vorn"), kData + "install-current/etc/init.d/vorn");
    EXPECT_EQ(m_tools.Calls(), Strings{"/usr/sbin/chkconfig --add vorn"});
    // The console gets just the messages to the user. The one that asks for an action is bold, and
    // the escape sequence that ends it comes before the line break.
    EXPECT_EQ(outcome.console,
              "\nThe application 'Orvanel Vorn' was successfully installed but must be configured "
              "before use.\n\n" +
                  kBold +
                  "Please run script '/opt/orvanel/vorn/bin/vorn-setup.pl' for application "
                  "configuration" +
                  kPlain + "\n\n");
    EXPECT_TRUE(HasEvent("PatchInstallStarted"));
    EXPECT_TRUE(HasEvent("PatchInstalled"));
    // Nothing ran before, so there is nothing to restart.
    EXPECT_FALSE(HasEvent("ProgramRestartRequired"));

    // The installed product starts from its live paths.
    EXPECT_EQ(Link("/opt/orvanel/vorn"), kData + "install-current/opt/orvanel/vorn");
    const Outcome start = RunLauncher({});
    EXPECT_EQ(start.exitCode, 0) << start.log;
    // The status command answers with exit code 0 while the product runs.
    EXPECT_EQ(RunLauncher({"--status"}).exitCode, 0);
}

TEST_F(InstallProgramTest, AnUpgradeOfTheRunningProductCarriesItsSettingsAcross) {
    ASSERT_EQ(Install("20240301").exitCode, 0);
    ASSERT_EQ(RunLauncher({}).exitCode, 0);
    const std::string oldTree = kData + kVersion + "_20240301";
    const PatchPaths old("vorn", oldTree);
    // The start can return before the service has made its events database. The upgrade has to
    // find it, as its file is compared with the new tree's further down.
    ASSERT_TRUE(Eventually([&] { return fs::exists(old.EventsDb().string()); }));
    // What the administrator changed in the running version: a setting through the control tool, which
    // the service writes to the settings it keeps for an upgrade, and the settings file.
    {
        LogCapture quiet;
        std::ostringstream output;
        ASSERT_EQ(RunCmd(&output, "/opt/orvanel/vorn/bin/vorn-control", "-T", "--set-app-settings",
                         "MaxEventsNumber=4321")
                      .exitCode,
                  0)
            << output.str();
    }
    // The service writes the exported settings on its own time after the control tool has
    // returned. Until then Read gives empty or older text and the wait goes on.
    ASSERT_TRUE(Eventually([&] {
        return Read(old.ExportedSettings().string()).find("MaxEventsNumber=4321") != std::string::npos;
    }));
    // Kept from before the upgrade, as the reference for the new tree's copy.
    const std::string exported = Read(old.ExportedSettings().string());
    // These values differ from the package's defaults, so each one found in the new tree must have
    // been carried over. The proxy holds a password, to tell apart what the settings keep and what
    // the log may show.
    Replace(old.AppSettings().string(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TraceLevel>Detailed</TraceLevel>\n"
            "<UseSyslog>No</UseSyslog>\n<ProxyServer>admin:s3cret@proxy:3128</ProxyServer>\n");

    UnpackNewerPackage("1.0.1.0");
    const Outcome outcome = Install("20240302", {"--package-type", "deb", "--ixa-on"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    const std::string newTree = kData + kVersion + "_20240302";
    const PatchPaths fresh("vorn", newTree);
    // The installed version comes from the old tree's manifest and the new one from the package,
    // while the success message and the tree's name use kVersion. The identifier is logged in
    // lower case but stored in upper case, as the check of the agreements file shows.
    ExpectInOrder(
        outcome,
        {"Mode: UpgradeWithoutRenaming", "Is running: 1", "Updating SELinux policy ...",
         "Installing version: 1.0.1.0", "Installed version: " + kVersion,
         "IxaaId bc076d03-f209-c1db-2e89-8d42707a8461 added",
         Quoted(fresh.IxaConsentMarker().string()) + " = 1", "Installing settings ...",
         "Property ProxyServer=admin:***@proxy:3128 changed. Previous value: ",
         "Property TraceLevel=Detailed changed. Previous value: None", "Installing version specifics ...",
         "Changing upgrade state Installed -> PackageReconfigured ...", "",
         "Update for 'Orvanel Vorn' version " + kVersion + " was successfully installed.", "",
         "Fanotify is ON", "",
         "Application update installation completed. Restart the application by running the "
         "'service vorn restart' command.",
         ""});
    // The password must not reach the log at all, while the settings checked below have to keep it
    // in full: a mask written to the file would break the proxy.
    EXPECT_EQ(outcome.log.find("s3cret"), std::string::npos);
    // The tree's install script runs in a fresh installation but not in an upgrade.
    EXPECT_FALSE(outcome.Logged("Running " + newTree + "/opt/orvanel/vorn/libexec/install " + newTree +
                                "/var/opt/orvanel/vorn/private/install.log ..."));

    // The new tree is only prepared: install-upgrade leads to it, while install-current stays on
    // the tree that the running service uses. The next start makes the switch.
    EXPECT_EQ(Link(kData + "install-upgrade"), kVersion + "_20240302");
    EXPECT_EQ(Link(kData + "install-current"), kVersion + "_20240301");
    const std::string settings = Read(fresh.AppSettings().string());
    EXPECT_NE(settings.find("admin:s3cret@proxy:3128"), std::string::npos) << settings;
    EXPECT_NE(settings.find("<TraceLevel>Detailed</TraceLevel>"), std::string::npos) << settings;
    // Taken over character by character. The service reads these settings when it first starts
    // from the new tree.
    EXPECT_EQ(Read(fresh.ExportedSettings().string()), exported);
    // Both names lead to one and the same file, not to a copy, so events that the old service
    // still stores after the upgrade are in the new tree as well.
    EXPECT_TRUE(fs::equivalent(fresh.EventsDb().string(), old.EventsDb().string()));
    EXPECT_NE(Read(kProduct.AgreementsIni().string()).find("IxaaId=BC076D03-F209-C1DB-2E89-8D42707A8461"),
              std::string::npos);
    EXPECT_EQ(Read(fresh.IxaConsentMarker().string()), "1");
    EXPECT_EQ(Read(fresh.UpgradeDateFile().string()), "20240302");
    std::string restart;
    // Polled because the running service may be moving the event at this moment: its file can be
    // gone before the row is in the database, and then neither source has it.
    EXPECT_TRUE(Eventually([&] {
        restart = RestartCommandAsked(old.EventsDb().string());
        return restart.find("RestartCommand=service vorn restart") != std::string::npos;
    })) << restart;
    // With Fanotify on, restarting the program is enough. The test of an upgrade without it
    // expects the opposite pair of events.
    EXPECT_FALSE(HasEvent("OSRebootRequired"));
    EXPECT_NE(outcome.console.find(kBold +
                                   "Application update installation completed. Restart the application by "
                                   "running the 'service vorn restart' command." +
                                   kPlain),
              std::string::npos)
        << outcome.console;

    // A second package before any start replaces the prepared tree.
    const Outcome second = Install("20240303");
    // The second upgrade moves install-upgrade from the tree of 20240302 to that of 20240303 and
    // deletes the former, which was never started. The tree of 20240301 is still in use and has to
    // stay.
    EXPECT_EQ(second.exitCode, 0) << second.log;
    EXPECT_EQ(Link(kData + "install-upgrade"), kVersion + "_20240303");
    EXPECT_FALSE(fs::exists(newTree));
    EXPECT_TRUE(fs::exists(oldTree));

    // The start moves the prepared tree into use, and the service imports the settings.
    ASSERT_EQ(RunLauncher({"--stop"}).exitCode, 0);
    const Outcome start = RunLauncher({});
    EXPECT_EQ(start.exitCode, 0) << start.log;
    // The first start finds the prepared tree through the upgrade state, and the state becomes
    // Installed after the server is up.
    ExpectInOrder(start, {"Current upgrade state: PackageReconfigured", "First start after upgrade: 1",
                          "wdserver started!", "Upgrade state changed Start -> Installed"});
    EXPECT_EQ(Link(kData + "install-current"), kVersion + "_20240303");
    EXPECT_EQ(RunLauncher({"--status"}).exitCode, 0);
    pid_t server = 0;
    std::ifstream(kProduct.WdserverPidFile().string()) >> server;
    // The kernel gives the arguments of a process as one text with a zero byte after each, hence
    // the zero as delimiter in the loop below.
    std::ifstream commandLine("/proc/" + std::to_string(server) + "/cmdline");
    Strings words;
    for (std::string word; std::getline(commandLine, word, '\0');)
        words.push_back(word);
    // Ends the test here if the server has gone or has too few arguments, since stepping back two
    // from the end would otherwise leave the vector.
    ASSERT_GE(words.size(), 2u);
    // "Detailed" was written to the tree of 20240301 and has come through the upgrade to the
    // running server's arguments. The other word tells the server to take in the exported
    // settings.
    EXPECT_EQ(Strings(words.end() - 2, words.end()), (Strings{"Detailed", "--import-settings"}));
}

TEST_F(InstallProgramTest, AnUpgradeWithoutFanotifyAsksForARebootAndConsentCanBeRefused) {
    ASSERT_EQ(Install("20240301", {"--package-type", "deb", "--ixa-on"}).exitCode, 0);
    // A fresh installation takes no consent.
    EXPECT_FALSE(fs::exists(kData + kVersion + "_20240301/var/opt/orvanel/vorn/private/UseIXA.agreed"));
    // Together with the missing marker this shows that --ixa-on has no effect in a fresh
    // installation. The agreement that the upgrade finds is therefore the one written next.
    EXPECT_EQ(Read(kProduct.AgreementsIni().string()).find("IxaaId"), std::string::npos);
    // An earlier consent, in lower case and in braces, so the check below can tell that the
    // upgrade left the entry as it was.
    Write(kProduct.AgreementsIni().string(),
          "[AcceptedAgreement]\nIxaaId={bc076d03-f209-c1db-2e89-8d42707a8461}\n");
    // The two properties are treated differently: the package type is overwritten with deb and
    // logged, while UseFanotify=no stays and decides that the system has to be restarted.
    Replace(kProduct.ProductIni().string(), "[General]\nUseFanotify=no\nPackageType=rpm\n");

    const Outcome outcome = Install("20240302", {"--package-type", "deb", "--ixa-off"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    const PatchPaths fresh("vorn", kData + kVersion + "_20240302");
    // A refusal is recorded as "0". The marker exists in either case, and its content tells the
    // answer.
    EXPECT_EQ(Read(fresh.IxaConsentMarker().string()), "0");
    // Refusing applies to the new tree's marker. The agreement stored earlier is neither removed
    // nor mentioned in the log.
    EXPECT_NE(Read(kProduct.AgreementsIni().string()).find("bc076d03"), std::string::npos);
    ExpectInOrder(outcome,
                  {"Property General.PackageType=deb changed. Previous value: rpm", "Fanotify is OFF", "",
                   "Application update installation completed. Restart the operating system.", ""});
    EXPECT_FALSE(outcome.log.find("IxaaId") != std::string::npos);
    // An installed value that the package may not replace stays, silently.
    EXPECT_FALSE(outcome.log.find("Property General.UseFanotify") != std::string::npos) << outcome.log;
    EXPECT_NE(Read(kProduct.ProductIni().string()).find("UseFanotify=no"), std::string::npos);
    EXPECT_TRUE(HasEvent("OSRebootRequired"));
    EXPECT_FALSE(HasEvent("ProgramRestartRequired"));
    EXPECT_NE(outcome.console.find(kBold +
                                   "Application update installation completed. Restart the operating "
                                   "system." +
                                   kPlain),
              std::string::npos);
}

TEST_F(InstallProgramTest, TheComputerIdentityIsImportedOrKept) {
    const std::string agentId = "/var/opt/orvanel/Carrow/install_id";
    const std::string id = "0123abcd-0000-4111-8222-333344445555";
    // The identity is stored in upper case and without braces, whatever form its source has: the
    // agent's file below has braces and a line break, the ini value has neither, and both end up
    // as this text.
    const std::string upper = "0123ABCD-0000-4111-8222-333344445555";
    const struct {
        const char* what;
        std::string agentId;  // none when empty
        std::string productIni;
        std::string logged;
    } cases[] = {
        {"from the endpoint agent", "{" + id + "}\n", "", "Import PCID from Carrow"},
        {"from the product ini file", "", "[General]\nPCID=" + id + "\nUseFanotify=yes\n",
         "Import PCID from config"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        if (!item.agentId.empty())
            Write(agentId, item.agentId);
        if (!item.productIni.empty())
            Write(kProduct.ProductIni().string(), item.productIni);
        const Outcome outcome = Install("20240301");
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        // The log names the source, so an identity that was taken from the wrong place fails even
        // if its value is right.
        ExpectInOrder(outcome, {"Installing PCID ...", item.logged,
                                Quoted(kProduct.PcidFile().string()) + " = " + upper});
        EXPECT_EQ(Read(kProduct.PcidFile().string()), upper);
        // After the import the value is removed from the ini file, so the identity is kept in one
        // place.
        EXPECT_EQ(Read(kProduct.ProductIni().string()).find("PCID"), std::string::npos);
        // With the source gone, the upgrade can't import again: the same value afterwards must
        // come from the stored file. Clean doesn't remove this folder, so it also has to go before
        // the next case.
        fs::remove_all("/var/opt/orvanel/Carrow");
        // The upgrade keeps it.
        const Outcome upgrade = Install("20240302");
        EXPECT_TRUE(upgrade.Logged("PCID already installed")) << upgrade.log;
        EXPECT_EQ(Read(kProduct.PcidFile().string()), upper);
        // Without this the second case would be an upgrade with a stored identity, and its ini
        // value would not be imported.
        Clean();
    }
}

TEST_F(InstallProgramTest, BadInputFailsTheInstallation) {
    // The failure message is red and ends with the plain sequence. Comparing the whole console
    // text shows that the user sees no details; those are in the log.
    const std::string failed = "\x1b[0;31mError installing the application" + kPlain + "\n";
    {
        SCOPED_TRACE("a date that is no plain name");
        const Outcome outcome = Install("../x");
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.console, failed);
        EXPECT_FALSE(fs::exists(kData + "x"));
        EXPECT_EQ(Link(kData + "install-current"), "");
        EXPECT_FALSE(GroupExists("vornadmin"));
        // The date is refused before anything is run or made: no command, no group, no link.
        EXPECT_FALSE(outcome.log.find("Running") != std::string::npos) << outcome.log;
    }
    {
        SCOPED_TRACE("no package type");
        // Calls the launcher directly, because Install adds a package type when none is given.
        const Outcome outcome = RunLauncher({"--install", "20240301"}, PackageLauncher());
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.console, failed);
        // The type is needed first in the config step, so the steps before it have run. The
        // identity step after it must not be reached.
        ExpectInOrder(
            outcome, {"Installing updates ...", "Installing config ...", "Error installing the application"});
        EXPECT_FALSE(outcome.Logged("Installing PCID ..."));
        // This run got past the making of the groups, and a failed installation leaves what it has
        // made. Without cleaning up, the next section would find vornuser and the later groups.
        Clean();
    }
    {
        SCOPED_TRACE("a group that cannot be made");
        m_tools.Hide("/usr/sbin/groupadd");
        // The wrapper is called as "groupadd -rf NAME", so its second argument is the group. It
        // fails with 10 for vornuser and hands other names to the real tool under its hidden name.
        Write("/usr/sbin/groupadd",
              "#!/bin/sh\n[ \"$2\" = vornuser ] && exit 10\nexec /usr/sbin/.groupadd.hidden \"$@\"\n");
        // A newly written file has no execute permission, and the wrapper could not be started.
        fs::permissions("/usr/sbin/groupadd", fs::perms::owner_all);
        const Outcome outcome = Install("20240301");
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(outcome.log.find("what: Cmd: /usr/sbin/groupadd -rf vornuser failed with exit code 10"),
                  std::string::npos)
            << outcome.log;
        // The groups are made one by one and the first failure ends the run: vornadmin was made
        // and is not taken back, vornuser fails, and the last two are not tried.
        EXPECT_TRUE(GroupExists("vornadmin"));
        for (const char* group : {"vornuser", "vornaudit", "novorn"})
            EXPECT_FALSE(GroupExists(group)) << group;
        EXPECT_EQ(outcome.console, failed);
    }
}

TEST_F(InstallProgramTest, ALinkThatLeadsNowhereFailsTheInstallation) {
    // The link exists but its target doesn't. This must not pass for a machine without the
    // product, or a fresh installation would run over a damaged one.
    fs::create_directory_symlink(kVersion + "_gone", kData + "install-current");
    const Outcome outcome = Install("20240301");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.log.find("what: " + Quoted(kData + "install-current") + " leads to no version tree"),
              std::string::npos)
        << outcome.log;
    // The error comes before the package is linked into a new tree.
    EXPECT_FALSE(fs::exists(kData + kVersion + "_20240301"));
}

TEST_F(InstallProgramTest, TheUninstallLeavesAChainWithRulesAndRemovesAnEmptyOne) {
    ASSERT_EQ(Install("20240301").exitCode, 0);
    // The uninstall script takes the live product folder away: the tree's own launcher stays.
    const std::string launcher = kData + "install-current/opt/orvanel/vorn/libexec/launcher";
    // The calls so far belong to the installation. The comparison below skips this many to see
    // those of the uninstall.
    const std::size_t calls = m_tools.Calls().size();
    const std::string certificate = "/etc/opt/orvanel/vorn/client.pem";
    // This certificate and the extra init script are not made by the installation. They are put
    // here so that their removal can be checked.
    Write(certificate, "certificate");
    Write("/etc/init.d/vorn-supervisor", "#!/bin/sh\n");
    {
        // Runs in a network namespace of its own, whose tables the test fills first.
        const std::string script =
            "iptables -N vorn_bypass && iptables -A vorn_bypass -j ACCEPT && iptables -A vorn_bypass -j DROP "
            "&& "
            "iptables -t mangle -N vorn_bypass && iptables -t mangle -A PREROUTING -j vorn_bypass && "
            "iptables -t mangle -A OUTPUT -j vorn_bypass && exec " +
            launcher + " --uninstall";
        // The shell fills the tables in the new namespace and then becomes the launcher through
        // exec, so the launcher sees these rules, and they disappear with the namespace. Filter
        // gets a chain with two rules, mangle an empty chain that two built-in chains jump to, and
        // nat none.
        const Outcome outcome = RunLauncher({"--net", "/bin/sh", "-c", script}, "/usr/bin/unshare");
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        // A chain with rules is counted and left, here the two in filter. The empty one in mangle
        // goes in a fixed order: the jumps from PREROUTING and OUTPUT first, then flush, then
        // delete, as iptables refuses to delete a chain that is still referred to.
        ExpectInOrder(outcome, {Banner("--uninstall", '='),
                                "Mode: UpgradeWithoutRenaming",
                                "Running " + kData +
                                    "install-current/opt/orvanel/vorn/libexec/cert-manager --remove-all ...",
                                "Running /usr/sbin/service vorn stop ...",
                                "Running /usr/sbin/chkconfig --del vorn ...",
                                "\"/etc/init.d/vorn\" removed",
                                "Running /usr/sbin/iptables -t filter -L vorn_bypass --line-numbers ...",
                                "command output:",
                                "Found 2 rules in vorn_bypass for filter",
                                "Running /usr/sbin/iptables -t mangle -L vorn_bypass --line-numbers ...",
                                "command output:",
                                "Running /usr/sbin/iptables -t mangle -D PREROUTING -j vorn_bypass ...",
                                "Running /usr/sbin/iptables -t mangle -D OUTPUT -j vorn_bypass ...",
                                "Running /usr/sbin/iptables -t mangle -F vorn_bypass ...",
                                "Running /usr/sbin/iptables -t mangle -X vorn_bypass ...",
                                "Running /usr/sbin/iptables -t nat -L vorn_bypass --line-numbers ...",
                                "Running /usr/sbin/ip6tables -t nat -L vorn_bypass --line-numbers ...",
                                "Running " + kData + "install-current/opt/orvanel/vorn/libexec/uninstall " +
                                    kData + "install-current/var/opt/orvanel/vorn/private/install.log ...",
                                "Running /usr/sbin/groupdel vornadmin ...",
                                "Running /usr/sbin/groupdel novorn ...",
                                "Uxtelvo is not running",
                                Banner("exit(0)", '<')});
        // No changing command may touch filter, whose chain has rules, or nat, which has no chain.
        // The text begins at "-t", so it matches lines of iptables and of ip6tables alike.
        for (const char* table : {"filter", "nat"}) {
            for (const char* command : {"-F", "-X", "-D"})
                EXPECT_FALSE(outcome.log.find(std::string("-t ") + table + " " + command) !=
                             std::string::npos)
                    << table << command;
        }
        const Strings all = m_tools.Calls();
        ASSERT_GE(all.size(), calls);
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(calls), all.end()),
                  (Strings{"/usr/sbin/service vorn stop", "/usr/sbin/chkconfig --del vorn"}));
        EXPECT_FALSE(fs::exists(certificate));
        EXPECT_FALSE(fs::is_symlink("/etc/init.d/vorn"));
        EXPECT_FALSE(fs::exists("/etc/init.d/vorn-supervisor"));
        for (const std::string& group : kGroups)
            EXPECT_FALSE(GroupExists(group)) << group;
        // The log goes on in the temporary folder, with every line the command wrote after the link.
        std::string kept;
        for (const auto& entry : fs::directory_iterator(std::getenv("TMPDIR"))) {
            if (entry.path().filename().string().starts_with("vorn_launcher_"))
                kept = entry.path().string();
        }
        ASSERT_NE(kept, "");
        // Both names have to be the same file, so the log stays readable under the temporary name
        // after the product's folder is gone.
        EXPECT_TRUE(fs::equivalent(kept, kProduct.LauncherLog().string()));
        // Clean doesn't look into the temporary folder, so the test removes the file itself.
        fs::remove(kept);
    }
    {
        SCOPED_TRACE("no chain anywhere");
        const Outcome outcome = RunLauncher({"--net", launcher, "--uninstall"}, "/usr/bin/unshare");
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        // Three tables, each listed with iptables and with ip6tables, make six failed listings.
        // The exit code in the pattern is left open, and none of the failures makes the uninstall
        // fail.
        std::size_t failures = 0;
        for (const testing::LogLine& line : outcome.lines) {
            if (std::regex_match(
                    std::string(line.Head()),
                    std::regex("Cmd: /usr/sbin/ip6?tables -t \\w+ -L vorn_bypass --line-numbers failed "
                               "with exit code \\d+")))
                ++failures;
        }
        EXPECT_EQ(failures, 6u) << outcome.log;
        // The groups went with the first uninstall, so groupdel now fails. That is logged, and the
        // command still ends with 0: an uninstall can be repeated.
        EXPECT_TRUE(outcome.Logged("Cmd: /usr/sbin/groupdel vornuser failed with exit code 6"))
            << outcome.log;
    }
    {
        SCOPED_TRACE("a temporary folder that is a file");
        const std::size_t before = m_tools.Calls().size();
        const Outcome outcome = RunLauncher(
            {"TMPDIR=" + kProduct.LauncherLog().string(), "unshare", "--net", launcher, "--uninstall"},
            "/usr/bin/env");
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_FALSE(outcome.log.find("cert-manager") != std::string::npos) << outcome.log;
        EXPECT_EQ(m_tools.Calls().size(), before);
    }
}

// The same commands where process 1 is systemd: the unit file in place of the init script link.
class UnderSystemdInstallProgramTest : public InstallProgramTest {};

TEST_F(UnderSystemdInstallProgramTest, TheUnitIsInstalledAndRemovedWithTheService) {
    const std::string unit = "/usr/lib/systemd/system/vorn.service";
    // The answer of is-enabled steers the command: 1 says that the unit is not enabled, so the
    // installation has to enable it. Before the uninstall it is set to 0, and the unit has to be
    // disabled.
    m_tools.Exit("systemctl", 1, "is-enabled");
    const Outcome install = Install("20240301");
    EXPECT_EQ(install.exitCode, 0) << install.log;
    EXPECT_EQ(Read(unit), Read(kData + kVersion + "_20240301/opt/orvanel/vorn/shared/vorn.service"));
    EXPECT_FALSE(fs::is_symlink("/etc/init.d/vorn"));
    // The reload comes after the unit file is written and before the unit is asked for or enabled,
    // because systemd doesn't know a new file until then.
    EXPECT_EQ(m_tools.Calls(),
              (Strings{"/usr/bin/systemctl show -p FragmentPath multi-user.target",
                       "/usr/bin/systemctl daemon-reload", "/usr/bin/systemctl is-enabled vorn.service",
                       "/usr/bin/systemctl enable vorn.service"}));
    const std::size_t calls = m_tools.Calls().size();
    m_tools.Exit("systemctl", 0, "is-enabled");
    // Run in a network namespace of its own, so the firewall part of the uninstall finds empty
    // tables and doesn't touch those of the sandbox.
    const Outcome uninstall =
        RunLauncher({"--net", kData + "install-current/opt/orvanel/vorn/libexec/launcher", "--uninstall"},
                    "/usr/bin/unshare");
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.log;
    EXPECT_FALSE(fs::exists(unit));
    const Strings all = m_tools.Calls();
    // Protects the iterator arithmetic below, which would start past the end if the list had
    // become shorter.
    ASSERT_GE(all.size(), calls);
    // Here the reload is last: the service is stopped and disabled while systemd still knows the
    // unit, and then systemd is told to read its units again.
    EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(calls), all.end()),
              (Strings{"/usr/bin/systemctl show -p FragmentPath multi-user.target",
                       "/usr/bin/systemctl stop vorn.service", "/usr/bin/systemctl is-enabled vorn.service",
                       "/usr/bin/systemctl disable vorn.service", "/usr/bin/systemctl daemon-reload"}));
}

}  // namespace
}  // namespace qel::supervisor
