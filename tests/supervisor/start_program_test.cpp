// The start of the installed launcher in the sandbox, end to end: version trees copied from the
// installed product, the real watchdog server and service they carry, upgrades and rollbacks across
// two trees by the chain of launchers, the offline events the service stores, the integrity check and
// the kernel modules. The stand-ins of the system tools answer for the service registration.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/paths/paths.h"
#include "tests/supervisor/harness/launcher_run.h"
#include "tests/supervisor/harness/product_tree.h"
#include "tests/supervisor/harness/stand_ins.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::Banner;
using testing::Eventually;
using testing::LauncherRuns;
using testing::Outcome;
using testing::ProductTree;
using testing::RunLauncher;

const ProductPaths kProduct;
// Must stay above kEvents, which is built from it: constants of one file are initialized in the
// order they are declared.
const std::string kData = "/var/opt/orvanel/vorn/";
const std::string kEvents = kData + "private/storage/events.db";

std::string Quoted(const Path& path) {
    return "\"" + path.string() + "\"";
}

// Gives 0 when the file is missing, empty or holds no number. StopProduct and the tests rely on 0
// meaning that no server is recorded.
pid_t ServerPid() {
    pid_t pid = 0;
    std::ifstream(kProduct.WdserverPidFile().string()) >> pid;
    return pid;
}

Strings CommandLineOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    Strings words;
    // The kernel ends each argument with a NUL, so an argument that contains spaces stays one
    // word. A process that has gone gives an empty list.
    for (std::string word; std::getline(file, word, '\0');)
        words.push_back(word);
    return words;
}

// The service the server runs: its child that the starter has become.
pid_t ServicePid(pid_t server) {
    pid_t service = 0;
    // Polls, because the server's child may not have become the service yet. If that does not
    // happen in time, the result stays 0.
    Eventually([&] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state;
            pid_t parent = 0;
            // The stat line begins with the pid, the name in parentheses, the state and the
            // parent's pid, hence "(vorn)". Entries of /proc that are not processes have no such
            // line, so the extraction fails and they are passed over.
            if (stat >> pid >> name >> state >> parent && parent == server && name == "(vorn)") {
                service = std::stoi(pid);
                return true;
            }
        }
        return false;
    });
    return service;
}

// What the events database answers, one row a line, fields split by "|".
std::string Query(const std::string& sql) {
    std::ostringstream output;
    LogCapture log;
    // The command's result is dropped: as long as the service has not stored its rows, the answer
    // just differs from the expected text. The tests therefore call this inside Eventually.
    RunCmd(&output, "/usr/bin/sqlite3", kEvents, sql);
    return output.str();
}

// In the sandbox's layer over /usr/lib.
Strings ModuleFiles() {
    // Both files lie outside kData, so Clean removes them separately.
    return {(kProduct.KernelModules() / "quv4fs_oas.ko").string(),
            (kProduct.KernelModules() / "redirfs.ko").string()};
}

// Gives bare file names without folders, since the tests look at the endings, which tell the kinds
// of event apart.
Strings EventFiles() {
    Strings names;
    for (const auto& entry : fs::directory_iterator(kProduct.OfflineEventsDir().string()))
        names.push_back(entry.path().filename().string());
    return names;
}

void ExpectInOrder(const Outcome& outcome, const Strings& texts) {
    // LoggedInOrder fills this in while the condition is evaluated, which happens before the
    // failure message is put together. Lines between the expected ones are allowed.
    std::string missing;
    EXPECT_TRUE(outcome.LoggedInOrder(texts, &missing)) << "not logged in order: " << missing << "\n"
                                                        << outcome.log;
}

// The watchdog server's command line for a tree linked as install-current, by the options' values.
Strings ServerCommandLine(const std::string& traceLevel, const Strings& watchdog) {
    // The expected paths go through the install-current link and not through the folder it points
    // to. The tests that ask which tree the server really came from read /proc/<pid>/exe instead.
    const PatchPaths current = kProduct.InstallCurrent();
    Strings words{current.Wdserver().string(),
                  "--trace-level",
                  traceLevel,
                  "--trace-file",
                  "/var/log/orvanel/vorn/vorn_wdserver.log",
                  "--trace-max-file-size",
                  "100MB",
                  "--trace-max-file-count",
                  "5",
                  "--failed-kill",
                  "NONE",
                  "--wdsock",
                  "/var/run/wdserver.sock",
                  "--shutdown-signal",
                  "15",
                  "--headshot-signal",
                  "12",
                  "--umask",
                  "63",
                  "-p",
                  "/var/run/wdserver.pid"};
    // These names are paired by position with the list passed as watchdog, so the two must keep
    // the same order and length. For example, the fourth default, 500ms, belongs to
    // --register-timeout.
    const char* options[] = {"--n-restart",
                             "--activity-timeout",
                             "--startup-timeout",
                             "--register-timeout",
                             "--master-timeout",
                             "--timeout-after-shutdown-signal",
                             "--timeout-after-headshot-signal",
                             "--timeout-after-kill-signal",
                             "--max-used-mem",
                             "--max-used-vmem",
                             "--max-used-swap"};
    for (std::size_t i = 0; i < std::size(options); ++i) {
        words.push_back(options[i]);
        // at() throws when the list is shorter than the options, where operator[] would read past
        // its end.
        words.push_back(watchdog.at(i));
    }
    // What follows -e is the command the server runs. It has to stay last, because words after the
    // starter are the starter's own arguments, as the first start after an upgrade shows.
    words.insert(words.end(), {"-d", "-e", current.Starter().string()});
    return words;
}

// Eleven values in the order of the options in ServerCommandLine, expected when vorn.ini has no
// [Watchdog] section.
const Strings kWatchdogDefaults = {"5",   "2m", "3m", "500ms", "3m", "2m", "2m", "2d", "highest/2048MB/50%",
                                   "off", "off"};

class StartProgramTest : public ::testing::Test {
protected:
    // Cleans before the test too, so that links, events or modules left by an interrupted run do
    // not change the upgrade state the launcher finds. With fanotify on, the launcher skips the
    // kernel modules, which keeps them out of the tests that do not set the option themselves.
    void SetUp() override {
        Clean();
        WriteProductIni("[General]\nPackageType=deb\nUseFanotify=yes\n");
    }

    void TearDown() override { EndRuns(); }

    // Ends what the runs of the launcher left: its integrity checks, which run on after it and whose
    // events belong to this test, the product, the trees and the links.
    void EndRuns() {
        // The wait comes first, since a check that is still running reads the tree and may yet
        // write an event file, which would then appear after Clean has emptied the folder.
        EXPECT_TRUE(Eventually([] { return !LauncherRuns(); }));
        // The server and its service run from the trees, so they end before the trees go. Without
        // a running product this does nothing, which lets tests call EndRuns between their cases
        // and TearDown call it once more.
        StopProduct();
        m_trees.clear();
        Clean();
    }

    // Replaces the whole file, including what SetUp wrote. A text must therefore repeat the
    // [General] settings the launcher needs; one test leaves out PackageType to make the start
    // fail.
    static void WriteProductIni(const std::string& text) {
        std::ofstream(kProduct.ProductIni().string()) << text;
    }

    // Puts a version tree in place and, unless link is null, the named link to it. The reference
    // stays valid when more trees are added, because the vector moves the pointers and not the
    // trees; it ends with EndRuns, which clears them.
    ProductTree& AddTree(const std::string& suffix, const std::string& version, const char* link) {
        m_trees.push_back(std::make_unique<ProductTree>(suffix, version, link));
        return *m_trees.back();
    }

    // Ends the product the launcher started, if it runs, and waits until it has gone.
    static void StopProduct() {
        // Without a pid file the number is 0, which kill() would take as the caller's whole
        // process group.
        if (const pid_t server = ServerPid(); server > 0)
            testing::EndProcess(server);
        // A file left behind would make ServerPid return the number of a process that has ended.
        fs::remove(kProduct.WdserverPidFile().string());
    }

    // Gives the link's target as it is written, unresolved. With the error_code form a missing
    // entry, or one that is no link, gives "" and no exception, so the tests compare with "" to
    // say that a link is gone.
    static std::string Link(const char* name) {
        std::error_code error;
        return fs::read_symlink(kData + name, error).string();
    }

    static void Clean() {
        // remove_all deletes a symbolic link itself and does not follow it, so the trees are
        // untouched here. The same call also removes "private" when a test has made it a real
        // folder.
        for (const char* entry : {"install-current", "install-upgrade", "install-previous", "install-failed",
                                  "upgrade.ini", "private"})
            fs::remove_all(kData + entry);
        // Empties the folder but keeps it, since iterating over a missing directory would throw
        // here and in EventFiles.
        for (const auto& entry : fs::directory_iterator(kProduct.OfflineEventsDir().string()))
            fs::remove(entry.path());
        for (const std::string& file : ModuleFiles())
            fs::remove(file);
    }

    testing::StandIns m_tools;
    std::vector<std::unique_ptr<ProductTree>> m_trees;
};

TEST_F(StartProgramTest, TheWatchdogServerGetsItsOptionsFromTheIniFileAndTheSettings) {
    const struct {
        const char* what;
        // Appended to the [General] section below; an empty text leaves the server with the
        // defaults.
        std::string watchdog;  // the section of vorn.ini
        std::optional<std::string> traceLevel;
        // Follows from whether the settings name a trace level, not from which one: Detailed and
        // NotDetailed both give 800, and no level gives 0.
        std::string serverTraceLevel;
        Strings values;
    } cases[] = {
        {"defaults", "", std::nullopt, "0", kWatchdogDefaults},
        {"given",
         "[Watchdog]\nMaxRestartCount=3\nActivityTimeout=90s\nStartupTimeout=4 m\nRegisterTimeout=700ms\n"
         "ConnectTimeout=5m\nTimeoutAfterShutdown=30s\nTimeoutAfterHeadshot=1m\nTimeoutAfterKill=1d\n"
         "MaxMemory=lowest/1024MB/40%\nMaxVirtualMemory=4096MB\nMaxSwapMemory=10%\n",
         "Detailed",
         "800",
         {"3", "90s", "4 m", "700ms", "5m", "30s", "1m", "1d", "lowest/1024MB/40%", "4096MB", "10%"}},
        {"not detailed", "", "NotDetailed", "800", kWatchdogDefaults},
    };
    // The watchdog values reach the server as they are written: "StartupTimeout=4 m" must arrive
    // as the single word "4 m" after --startup-timeout, with its space and without conversion.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        WriteProductIni("[General]\nPackageType=rpm\nUseFanotify=yes\n" + item.watchdog);
        ProductTree& tree = AddTree("a", "1.0.0.0", "install-current");
        tree.WriteAppSettings(item.traceLevel);
        // Without arguments the launcher does a start, as the "--start" banner expected below
        // shows.
        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        ExpectInOrder(outcome,
                      {Banner("--start", '='), "Mode: UpgradeWithoutRenaming", "Version: 1.0.0.0",
                       "Package type: rpm", "Starting product ...", "Current upgrade state: Installed",
                       "First start after upgrade: 0", "wdserver started!", Banner("exit(0)", '<')});
        // This line belongs to the first start after an upgrade; the upgrade test expects it,
        // while an ordinary start must not log it.
        EXPECT_FALSE(outcome.Logged("Uxtelvo is not running"));
        // The daemon keeps the command line it was started with.
        EXPECT_EQ(CommandLineOf(ServerPid()), ServerCommandLine(item.serverTraceLevel, item.values));
        // The console was closed before the start.
        EXPECT_EQ(outcome.console, "");
        // The next case uses the suffix "a" and the install-current link again, and needs a server
        // started with its own options, so the product and the tree must be gone by then.
        EndRuns();
    }
}

TEST_F(StartProgramTest, TheRunningProductIsFoundAgainAndStopped) {
    AddTree("a", "1.0.0.0", "install-current");
    // The rest of the test needs a running product, so a failed start ends it here.
    ASSERT_EQ(RunLauncher({"--start"}).exitCode, 0);
    const pid_t server = ServerPid();
    // The kernel gives the resolved path of the program, so the expected path, which goes through
    // install-current, has to be resolved too.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(server) + "/exe"),
              fs::canonical(kProduct.InstallCurrent().Wdserver().string()));

    const Outcome again = RunLauncher({});
    // Status 2 tells that the product was already running. The unchanged pid below shows that the
    // second start neither replaced nor restarted the server.
    EXPECT_EQ(again.exitCode, 2);
    ExpectInOrder(again, {"wdserver already started!", Banner("exit(2)", '<')});
    EXPECT_FALSE(again.Logged("wdserver started!"));
    EXPECT_EQ(ServerPid(), server);

    const Outcome status = RunLauncher({"--status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.Logged("Product running (PID:" + std::to_string(server) + ")")) << status.log;
    const Outcome stop = RunLauncher({"--stop"});
    EXPECT_EQ(stop.exitCode, 0);
    ExpectInOrder(stop, {"Stopping product...", "Product stopped"});
    // Signal 0 delivers nothing and just tests whether the process exists. The pid was read before
    // the stop, so this checks the process itself and not its pid file.
    EXPECT_NE(::kill(server, 0), 0);
    // With --status the launcher answers 0 for a running product and 3 for a stopped one.
    EXPECT_EQ(RunLauncher({"--status"}).exitCode, 3);
}

TEST_F(StartProgramTest, AnUpgradeIsCarriedOnByTheNewTreesLauncher) {
    ProductTree& old = AddTree("a", "1.0.0.0", "install-current");
    ProductTree& upgrade = AddTree("b", "2.0.0.0", "install-upgrade");
    // Both paths are taken before the run, which moves the links and deletes the old tree. The
    // launcher logs the new tree's resolved path, hence canonical().
    const Path oldRoot = old.Tree().Root();
    const Path newLauncher = fs::canonical(upgrade.Tree().LauncherBinary().string()).string();

    const Outcome outcome = RunLauncher({}, old.Tree().LauncherBinary().string());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    // The old launcher takes the state from PackageReconfigured over Upgrade to Start and then
    // executes the new one, which goes from Start to Installed. The old tree is deleted after the
    // new server has started, since until then a rollback would still need it.
    ExpectInOrder(
        outcome,
        {Banner("--start", '='), "Version: 1.0.0.0", "Current upgrade state: PackageReconfigured",
         "Running " + (kData + "install-current/opt/orvanel/vorn/libexec/uninstall ") + kData +
             "install-current/var/opt/orvanel/vorn/private/install.log ...",
         "Upgrade state changed PackageReconfigured -> Upgrade", "Current upgrade state: Upgrade",
         "Upgrade state changed Upgrade -> Start", "Executing launcher " + Quoted(newLauncher) + " ...",
         Banner("--start", '='), "Version: 2.0.0.0", "Current upgrade state: Start",
         "First start after upgrade: 1", "wdserver started!", "Uxtelvo is not running",
         "Changing upgrade state Start -> Installed ...", "Directory " + Quoted(oldRoot) + " deleted",
         "Upgrade state changed Start -> Installed", Banner("exit(0)", '<')});
    // One process all along: the old launcher became the new one.
    std::vector<std::string> banners;
    for (const testing::LogLine& line : outcome.lines) {
        if (line.Head() == Banner("--start", '=') || line.Head() == Banner("exit(0)", '<'))
            banners.push_back(line.pid);
    }
    // Two start banners but one exit banner: a successful exec does not return, so the old
    // launcher does not log an exit, and it keeps the pid. ASSERT guards the indexing below.
    ASSERT_EQ(banners.size(), 3u);
    EXPECT_EQ(banners[0], banners[1]);
    EXPECT_EQ(banners[1], banners[2]);

    // install-current now names the new tree, and the loop below checks that the other three links
    // are gone, so nothing of the upgrade is pending.
    EXPECT_EQ(Link("install-current"), upgrade.Name());
    for (const char* link : {"install-upgrade", "install-previous", "install-failed"})
        EXPECT_EQ(Link(link), "") << link;
    EXPECT_FALSE(fs::exists(oldRoot.string()));
    // The new tree's install script linked its private data as the live one.
    EXPECT_EQ(Link("private"), kData + "install-current/var/opt/orvanel/vorn/private");

    const pid_t server = ServerPid();
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(server) + "/exe").string(),
              fs::canonical(upgrade.Tree().Wdserver().string()).string());
    const Strings service = CommandLineOf(ServicePid(server));
    // Guards the iterator arithmetic below: ServicePid may give 0, and then the list of words is
    // empty.
    ASSERT_GE(service.size(), 3u);
    EXPECT_EQ(Strings(service.end() - 3, service.end()),
              (Strings{"--trace-level", "Detailed", "--import-settings"}));
    // The last four words are the starter given to -e and its three arguments. The same three end
    // the service's own command line above, so the starter has passed them on.
    const Strings server_words = CommandLineOf(server);
    EXPECT_EQ(Strings(server_words.end() - 4, server_words.end()),
              (Strings{kProduct.InstallCurrent().Starter().string(), "--trace-level", "Detailed",
                       "--import-settings"}));
}

TEST_F(StartProgramTest, AStartWhileTheOldProductRunsStopsItBeforeTheUpgrade) {
    AddTree("a", "1.0.0.0", "install-current");
    ASSERT_EQ(RunLauncher({}).exitCode, 0);
    // Remembered now, because the upgrade's start writes the new server's pid into the same file.
    const pid_t server = ServerPid();
    ProductTree& upgrade = AddTree("b", "2.0.0.0", "install-upgrade");
    const Outcome outcome = RunLauncher({});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    ExpectInOrder(outcome,
                  {"Current upgrade state: PackageReconfigured", "Stopping product...", "Product stopped",
                   "Upgrade state changed PackageReconfigured -> Upgrade", "Current upgrade state: Start",
                   "wdserver started!", "Upgrade state changed Start -> Installed", Banner("exit(0)", '<')});
    // The old process itself must have ended; a rewritten pid file alone would not show that.
    EXPECT_NE(::kill(server, 0), 0);
    EXPECT_EQ(Link("install-current"), upgrade.Name());
    // The product that runs is the new tree's, which the launcher sees and stops.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(ServerPid()) + "/exe").string(),
              fs::canonical(upgrade.Tree().Wdserver().string()).string());
    EXPECT_EQ(RunLauncher({"--status"}).exitCode, 0);
    EXPECT_EQ(RunLauncher({"--stop"}).exitCode, 0);
    EXPECT_EQ(RunLauncher({"--status"}).exitCode, 3);
}

TEST_F(StartProgramTest, ATreeWithoutItsLauncherProgram) {
    {
        // The upgrade cannot go on into the new tree.
        AddTree("a", "1.0.0.0", "install-current");
        ProductTree& upgrade = AddTree("b", "2.0.0.0", "install-upgrade");
        // The old launcher can still switch the links, but then has no program to execute. The run
        // therefore ends with status 1 after "Upgrade -> Start", with install-current already
        // naming the new tree.
        fs::remove(upgrade.Tree().LauncherBinary().string());
        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, 1);
        ExpectInOrder(outcome, {"Upgrade state changed Upgrade -> Start", Banner("exit(1)", '<')});
        EXPECT_FALSE(outcome.log.find("Executing launcher") != std::string::npos) << outcome.log;
        EXPECT_EQ(Link("install-current"), upgrade.Name());
        // The second block reuses both suffixes and the links, so the first one's trees have to go
        // before it.
        EndRuns();
    }
    {
        // A rollback enters the old tree through its launcher script.
        ProductTree& old = AddTree("a", "1.0.0.0", "install-current");
        ProductTree& failing = AddTree("b", "2.0.0.0", "install-upgrade");
        // A server that exits with 1 at once makes the new version's start fail, which sets off
        // the rollback.
        failing.Replace("libexec/wdserver", "#!/bin/sh\nexit 1\n");
        fs::remove(old.Tree().LauncherBinary().string());
        old.Replace("libexec/vorn_launcher.sh",
                    "#!/bin/sh\nexec " + kProduct.ProductDir().string() + "libexec/launcher\n");
        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        const Path script = fs::canonical(old.Tree().LauncherScript().string()).string();
        ExpectInOrder(outcome, {"Upgrade state changed StartFailed -> RollingBack",
                                "Executing launcher " + Quoted(script) + " ...", "Version: 1.0.0.0",
                                "Upgrade state changed RollingBack -> RolledBack", "wdserver started!"});
    }
}

TEST_F(StartProgramTest, TheAdministrationAgentIsCheckedByItsModuleCheckerOrItsManifest) {
    const ProductPaths& paths = kProduct;
    const struct {
        const char* what;
        // The number becomes the exit status of a small script standing in for the checker: 0 for
        // an intact agent, 1 for a changed one. Without a value the launcher falls back to its own
        // integrity checker and the agent's manifest, which is absent here, and that too is
        // reported.
        std::optional<int> checker;  // the module checker's exit status, none without one
        bool reported;
    } cases[] = {
        {"an intact agent", 0, false},
        {"a changed agent", 1, true},
        {"no module checker and no manifest", std::nullopt, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        AddTree("a", "1.0.0.0", "install-current");
        // Makes the agent's folder exist in all three cases, even where no checker is put into it;
        // its presence is what the launcher logs before it checks the agent.
        fs::create_directories(paths.AgentModuleChecker().parent_path().string());
        if (item.checker) {
            std::ofstream(paths.AgentModuleChecker().string()) << "#!/bin/sh\nexit " << *item.checker << "\n";
            fs::permissions(paths.AgentModuleChecker().string(), fs::perms::owner_all);
        }
        // The log keeps the lines of earlier runs. The size before this run marks where its own
        // lines begin, so that a report from the case before is not taken for one of this case.
        const auto before = fs::file_size(paths.LauncherLog().string());
        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        EXPECT_TRUE(outcome.Logged("Directory \"/opt/orvanel/uxtelvo64/\" exists")) << outcome.log;
        // The checks end after the launcher: their lines are in the log once they have.
        ASSERT_TRUE(Eventually([] { return !LauncherRuns(); }));
        std::ifstream file(paths.LauncherLog().string());
        file.seekg(static_cast<std::streamoff>(before));
        const std::string log(std::istreambuf_iterator<char>(file), {});
        // A module checker is run by itself with no arguments; otherwise the product's integrity
        // checker gets the agent's manifest.
        const std::string check =
            item.checker ? "Running " + paths.AgentModuleChecker().string() + " ..."
                         : "Running " + kProduct.InstallCurrent().IntegrityChecker().string() +
                               " --signature-type brun2 " + paths.AgentIntegrityCheckXml().string() + " ...";
        EXPECT_TRUE(log.find(check) != std::string::npos) << log;
        EXPECT_EQ(log.find("Reason=#<#534#@#uxtelvo#>#") != std::string::npos, item.reported) << log;
        // The product's own files are intact in all cases, so a report about the agent must not
        // bring one about vorn with it.
        EXPECT_TRUE(log.find("Reason=#<#534#@#vorn#>#") == std::string::npos) << log;
        // Clean does not cover the agent's folder. If it stayed, the checker would still be there
        // for the case without one, and later tests would have their launchers check the agent.
        fs::remove_all(paths.AgentDir().string());
        EndRuns();
    }
}

TEST_F(StartProgramTest, ANewVersionThatFailsToStartIsRolledBack) {
    ProductTree& old = AddTree("a", "1.0.0.0", "install-current");
    ProductTree& failing = AddTree("b", "2.0.0.0", "install-upgrade");
    failing.Replace("libexec/wdserver", "#!/bin/sh\nexit 1\n");
    // Resolved before the run, because the launcher logs the path inside the old tree and not the
    // one through a link.
    const Path oldLauncher = fs::canonical(old.Tree().LauncherBinary().string()).string();

    const Outcome outcome = RunLauncher({});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    // Just the beginning of the failed command. The other options stand between it and "failed
    // with exit code 1", so the loop below looks for both parts in one log line.
    const std::string failed = "Cmd: " + kProduct.InstallCurrent().Wdserver().string() + " --trace-level 0";
    ExpectInOrder(
        outcome,
        {"Current upgrade state: PackageReconfigured", "Current upgrade state: Upgrade", "Version: 2.0.0.0",
         "Current upgrade state: Start", "Upgrade state changed Start -> StartFailed",
         "Current upgrade state: StartFailed", "Upgrade state changed StartFailed -> RollingBack",
         "Executing launcher " + Quoted(oldLauncher) + " ...", "Version: 1.0.0.0",
         "Current upgrade state: RollingBack", "Upgrade state changed RollingBack -> RolledBack",
         "Current upgrade state: RolledBack", "First start after upgrade: 0", "wdserver started!",
         Banner("exit(0)", '<')});
    bool startFailed = false;
    for (const testing::LogLine& line : outcome.lines)
        startFailed |= line.text.find(failed) != std::string::npos &&
                       line.text.find("failed with exit code 1") != std::string::npos;
    EXPECT_TRUE(startFailed) << outcome.log;

    // After the rollback install-current names the old tree again, while install-failed and
    // install-upgrade both name the one that failed. install-previous, which would lead back to
    // the old tree, is used up.
    EXPECT_EQ(Link("install-current"), old.Name());
    EXPECT_EQ(Link("install-failed"), failing.Name());
    EXPECT_EQ(Link("install-upgrade"), failing.Name());
    EXPECT_EQ(Link("install-previous"), "");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(ServerPid()) + "/exe").string(),
              fs::canonical(old.Tree().Wdserver().string()).string());

    // The old version's service stores what the launchers reported, with the reason's text, and takes
    // the files.
    const std::string stored = "83|2.0.0.0|Application update installation failed\n84|2.0.0.0|\n";
    const std::string sql =
        "SELECT EventType, PatchVersion, Reason FROM Events WHERE EventType IN (83, 84) "
        "ORDER BY EventId";
    // The rows appear some time after the launcher has ended, so the query is repeated. On a
    // failure it runs once more to show the last answer.
    EXPECT_TRUE(Eventually([&] { return Query(sql) == stored; })) << Query(sql);
    // The launchers leave their reports as files, and the service removes them once it has taken
    // them in. Files with other endings do not matter here.
    EXPECT_TRUE(Eventually([] {
        for (const std::string& name : EventFiles()) {
            if (name.ends_with(".PatchInstallError") || name.ends_with(".PatchRollbackCompleted"))
                return false;
        }
        return true;
    }));
}

TEST_F(StartProgramTest, AChangedFileOfTheTreeIsReportedAndTheStartGoesOn) {
    ProductTree& tree = AddTree("a", "1.0.0.0", "install-current");
    // The new content no longer matches what the integrity check expects of the tree, but the
    // program is not needed for the start.
    tree.Replace("bin/vorn-control", "changed");
    const Outcome outcome = RunLauncher({});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    EXPECT_TRUE(outcome.Logged("wdserver started!"));
    const std::string sql = "SELECT DangerLevel, Reason FROM Events WHERE EventType = 0";
    // The check runs on after the launcher, so its event may come late. The whole answer is
    // compared, which also means that exactly one such event is stored.
    EXPECT_TRUE(Eventually([&] { return Query(sql) == "5|Error checking the integrity of module 'vorn'\n"; }))
        << Query(sql);
}

TEST_F(StartProgramTest, KernelModulesAreBuiltOnlyWithoutFanotifyAndWhenMissing) {
    const Path buildLog = kProduct.PrepareModuleLog();
    const struct {
        const char* what;
        // Decides first: with fanotify on, the launcher does not build modules even though they
        // are missing.
        bool fanotify;
        bool modules;
        bool astra;
        int exitCode;
        Strings lines;
        // True where the build script runs. It fails in the sandbox, but the start still ends with
        // 0 and the failure is stored as an event. On Astra Linux the launcher gives up before it
        // runs the script, with status 1 and no server.
        bool buildFailed;
    } cases[] = {
        {"fanotify",
         true,
         false,
         false,
         0,
         {"Fanotify is ON", "Skip kernel modules build", "wdserver started!"},
         false},
        {"modules there",
         false,
         true,
         false,
         0,
         {"Fanotify is OFF", "Kernel modules already exists", "wdserver started!"},
         false},
        {"modules missing",
         false,
         false,
         false,
         0,
         {"Fanotify is OFF", "Running " + kProduct.InstallCurrent().PrepareModuleScript().string() + " ...",
          "wdserver started!"},
         true},
        {"Astra Linux", false, false, true, 1, {"Fanotify is OFF", Banner("exit(1)", '<')}, false},
    };
    const std::string release = "/etc/os-release";
    // Read before the loop replaces the file, both for the cases that are not Astra Linux and for
    // putting it back at the end.
    const std::string releaseText = [&] {
        std::ifstream file(release);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        WriteProductIni(std::string("[General]\nPackageType=deb\nUseFanotify=") +
                        (item.fanotify ? "yes" : "no") + "\n");
        AddTree("a", "1.0.0.0", "install-current");
        // A marker: if the log still holds exactly this text after the run, the build script has
        // not written to it.
        std::ofstream(buildLog.string()) << "old build\n";
        if (item.modules) {
            // Both modules are created, so that the launcher finds nothing missing. Their content
            // is a mere word, so this case rests on the files being there.
            for (const std::string& file : ModuleFiles()) {
                fs::create_directories(fs::path(file).parent_path());
                std::ofstream(file) << "module";
            }
        }
        // The sandbox's /etc is its own copy, where the release file may be replaced.
        fs::remove(release);
        std::ofstream(release) << (item.astra ? "NAME=\"Astra Linux\"\nID=astra\n" : releaseText);

        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, item.exitCode) << outcome.log;
        ExpectInOrder(outcome, item.lines);
        if (item.astra) {
            EXPECT_TRUE(outcome.log.find("Can't build kernel modules for this configuration") !=
                        std::string::npos)
                << outcome.log;
            EXPECT_FALSE(outcome.Logged("wdserver started!"));
        }
        // Read after the launcher has ended and before EndRuns. When a build ran, the log must
        // give the script's explanation; otherwise the marker must be unchanged.
        const std::string log = Content(buildLog);
        if (item.buildFailed) {
            EXPECT_TRUE(log.find("this product intercepts file access with fanotify") != std::string::npos)
                << log;
            EXPECT_TRUE(outcome.log.find("Cmd: " + kProduct.InstallCurrent().PrepareModuleScript().string() +
                                         " failed with exit code 1") != std::string::npos)
                << outcome.log;
            const std::string sql = "SELECT Reason, LogPath FROM Events WHERE EventType = 131";
            // The event carries the path of the build log next to the reason, so the expected row
            // is put together from the same path.
            EXPECT_TRUE(Eventually([&] {
                return Query(sql) == "Failed to build kernel module|" + buildLog.string() + "\n";
            })) << Query(sql);
        } else {
            EXPECT_EQ(log, "old build\n");
        }
        // Clean deletes the module files as well; without that, the case after "modules there"
        // would find them and not try to build.
        EndRuns();
    }
    // EndRuns does not restore this file, so it is done here. The loop uses EXPECT and not ASSERT,
    // so a failed check does not return before this point.
    fs::remove(release);
    std::ofstream(release) << releaseText;
}

TEST_F(StartProgramTest, AStartThatCannotBeginFails) {
    {
        // No tree is installed: there is no version to read.
        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_FALSE(outcome.Logged("Starting product ..."));
    }
    {
        // A folder where the link belongs is no installation.
        const ProductTree& tree = AddTree("a", "1.0.0.0", nullptr);
        // The tree was added without a link and is now moved to where the link would be. The
        // launcher can read a version there but finds the state NotInstalled, since it expects
        // install-current to be a link.
        fs::rename(tree.Tree().Root().string(), kData + "install-current");
        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, 1);
        ExpectInOrder(outcome, {"Current upgrade state: NotInstalled", Banner("exit(1)", '<')});
        EXPECT_TRUE(outcome.log.find("Unexpected upgrade state") != std::string::npos) << outcome.log;
        // The place has to be free before the next block's tree is linked as install-current.
        fs::remove_all(kData + "install-current");
    }
    {
        // Another suffix, because the tree "a" is still held in m_trees until TearDown.
        AddTree("b", "1.0.0.0", "install-current");
        // Leaves out PackageType. The launcher must fail on the missing setting before it starts
        // something, which the absent "Starting product ..." line and the pid 0 confirm.
        WriteProductIni("[General]\nUseFanotify=yes\n");
        const Outcome outcome = RunLauncher({});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.log.find("No such node (General.PackageType)") != std::string::npos)
            << outcome.log;
        EXPECT_FALSE(outcome.Logged("Starting product ..."));
        EXPECT_EQ(ServerPid(), 0);
    }
}

TEST_F(StartProgramTest, ALoadedKernelModuleHoldsTheUpgradeUntilTheSystemRestarts) {
    // A loaded module holds the upgrade when fanotify is off, so the setting from SetUp has to be
    // replaced.
    WriteProductIni("[General]\nPackageType=deb\nUseFanotify=no\n");
    ProductTree& old = AddTree("a", "1.0.0.0", "install-current");
    ProductTree& upgrade = AddTree("b", "2.0.0.0", "install-upgrade");
    // The launchers read the module list of a system with the old module loaded.
    const ScratchFolder folder;
    // One line in the format of /proc/modules: name, size, use count, users, state and address.
    // The launcher looks for redirfs, one of the product's two modules.
    const Path modules = folder.Write("modules", "redirfs 16384 0 - Live 0x0000000000000000\n");
    // A sanitized launcher must accept a library loaded before its sanitizer's runtime.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    // Copied, because the setenv call below may invalidate the text getenv points to. The pointer
    // itself is kept to tell an unset variable from an empty one when the environment is put back.
    const std::string savedOptions = sanitizerOptions != nullptr ? sanitizerOptions : "";
    ::setenv("ASAN_OPTIONS", (savedOptions + ":verify_asan_link_order=0").c_str(), 1);
    ::setenv("LD_PRELOAD", SUPERVISOR_MODULE_LIST_SHIM, 1);
    ::setenv("VORN_TEST_MODULE_LIST", modules.c_str(), 1);
    // The launcher inherits the variables set above. They are taken back right after it, before
    // the checks below and later tests start programs of their own.
    const Outcome outcome = RunLauncher({});
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("VORN_TEST_MODULE_LIST");
    if (sanitizerOptions != nullptr) {
        ::setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }
    // Holding the upgrade is no failure: the launcher starts the old version and ends with 0.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    ExpectInOrder(outcome,
                  {"Current upgrade state: PackageReconfigured", "Fanotify is OFF", "kernel module is loaded",
                   "Upgrade stopped because UseFanotify=false and kernel module is loaded",
                   "Operating system restart is required to continue upgrade procedure",
                   "First start after upgrade: 0", "wdserver started!"});
    // No link has moved. install-upgrade still names the new tree, so the upgrade stays pending
    // for a start after the system restart.
    EXPECT_EQ(Link("install-current"), old.Name());
    EXPECT_EQ(Link("install-upgrade"), upgrade.Name());
    EXPECT_EQ(Link("install-previous"), "");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(ServerPid()) + "/exe").string(),
              fs::canonical(old.Tree().Wdserver().string()).string());
}

TEST_F(StartProgramTest, TheTreeScriptsMakeAndRemoveTheLiveLinksAndNothingElse) {
    ProductTree& tree = AddTree("a", "1.0.0.0", "install-current");
    const PatchPaths current = kProduct.InstallCurrent();
    const std::string privateLink = kData + "install-current/var/opt/orvanel/vorn/private";
    // Runs one of the tree's scripts with the install log as its argument, checks that it
    // succeeds, and returns what it printed, so that each step can be compared word for word.
    const auto run = [&](const Path& script) {
        std::ostringstream output;
        LogCapture log;
        EXPECT_EQ(RunCmd(&output, script, current.InstallLog()).exitCode, 0) << output.str();
        return output.str();
    };
    // The sandbox installed the product folder itself, which is no link and stays.
    const std::string installed = "/opt/orvanel/vorn is no link: left as it is\n";
    EXPECT_EQ(run(current.InstallScript()), installed + kData + "private -> " + privateLink + "\n");
    // A second run finds the link in place and says so without making it anew, so the script may
    // be repeated.
    EXPECT_EQ(run(current.InstallScript()),
              installed + kData + "private -> " + privateLink + " is in place\n");
    EXPECT_EQ(Link("private"), privateLink);
    // The link leads through install-current into the tree, so the folder it needs must exist
    // there.
    EXPECT_TRUE(fs::is_directory(tree.Tree().PrivateDir().string()));
    EXPECT_TRUE(fs::exists(tree.Tree().InstallLog().string()));

    // The first run removes the link. The second finds nothing to remove, prints nothing and still
    // succeeds, which run() checks.
    EXPECT_EQ(run(current.UninstallScript()), kData + "private removed\n");
    EXPECT_EQ(run(current.UninstallScript()), "");
    EXPECT_FALSE(fs::exists(kData + "private"));
    // The product folder was not made by the install script, so uninstalling must leave it and its
    // content.
    EXPECT_TRUE(fs::is_directory("/opt/orvanel/vorn/libexec"));
    // Private data that is no link is left to the administrator.
    fs::create_directory(kData + "private");
    // A real folder in the link's place may hold data, so neither script replaces or removes it:
    // the first says so and the second stays silent.
    EXPECT_EQ(run(current.InstallScript()), installed + kData + "private is no link: left as it is\n");
    EXPECT_EQ(run(current.UninstallScript()), "");
    EXPECT_TRUE(fs::is_directory(kData + "private"));
}

}  // namespace
}  // namespace qel::supervisor
