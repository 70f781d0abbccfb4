#pragma once
// The launcher object: one a run, made by main and handed by reference to every command. It keeps
// copies of the console the program was started with, points standard output and error at the
// launcher log, and holds what the commands share: the interface language, the product's groups and
// services, the file operations that log what they change, and the questions about installed
// versions.
//
// The launcher runs one command on one thread; nothing here locks.

#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/ptree.hpp>

#include "ozu/guid/guid.h"
#include "ozu/rtl/result.h"
#include "qel_common/supervisor/patch_manifest.h"
#include "qel_common/supervisor/version.h"
#include "qel_common/tools/product_paths/install_state.h"
#include "qel_common/types/enums.h"
#include "supervisor/paths/paths.h"
#include "supervisor/service/service.h"
#include "supervisor/utils/utils.h"

namespace ozu {
struct ITracer;
}

namespace qel::supervisor {

// Whether an installation replaces one, and which.
enum class InstallMode : std::int32_t {
    Install = 0,                 // no installation of this product or of the previous one
    UpgradeWithoutRenaming = 1,  // this product, upgraded in place
    UpgradeWithRenaming = 2,     // the previous product (another product word), replaced
};
// The name above; the empty text for another value.
std::string ToString(InstallMode mode);

// The events the launcher leaves for the service, and their additional fields: pairs of a field and
// its text, in the caller's order.
using EventName = types::EventName::Type;
using AdditionalEventFields = std::vector<std::pair<types::AdditionalName::Type, std::string>>;

// The clock whose local time names the event files.
using EventClock = timespec (*)() noexcept;
// Replaces the clock (nullptr: the system's real-time clock) and returns the one it replaced. For tests.
EventClock SetEventClock(EventClock clock) noexcept;

// Adds FD_CLOEXEC to the descriptor's flags; throws std::system_error "fcntl syscall failed".
void SetCloseOnExec(int descriptor);

// An unbuffered stream over a descriptor that it closes; it throws on a failed write.
using ConsoleStream = boost::iostreams::stream<boost::iostreams::file_descriptor_sink>;

class Launcher {
public:
    // Where standard output and error go once the launcher object exists.
    enum class Output {
        LauncherLog,  // appended to ProductPaths().LauncherLog(), created with mode 0600
        Inherited,    // left as they are (tests of the shared services)
    };

    // Copies the console and redirects standard output and error. Throws std::system_error "Can not
    // duplicate stdout" or "... stderr", "Can not open <log>", "Can not redirect stdout to <log>" or
    // "... stderr ..."; a step that failed leaves the steps before it in effect.
    explicit Launcher(Output output = Output::LauncherLog);
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;
    ~Launcher();

    // Parses the arguments (the program path first), runs the command they ask for and returns its
    // exit code; throws what parsing or the command throws. Defined with the command table
    // (supervisor/commands), which the commands themselves depend on.
    int Run(const std::vector<std::string>& arguments);

    // Sets the process locale from LANG (en_US.UTF-8 without it) and loads that interface language
    // from the tree; failures are logged and change nothing.
    void SetupLocalization(const PatchPaths& version) const;
    // vornadmin, vornuser, vornaudit, novorn.
    std::vector<std::string> GetProductGroups() const;
    // The paths of the product that an upgrade with renaming replaces; this build has one product
    // word, so they are ProductPaths().
    ProductPaths GetPreviousProductPaths() const;
    // The product's service: vorn.service under systemd, vorn under SysV init.
    std::unique_ptr<BaseService> CreateProductService(const ProductPaths& paths) const;
    // The administration agent's service, or none (logged) when its init script does not exist.
    std::unique_ptr<BaseService> CreateAgentService(const ProductPaths& paths) const;
    // systemctl daemon-reload; throws when it fails.
    void ReloadSystemdUnits() const;

    // Files. A write replaces the file through a temporary file beside it (what a final link names,
    // when the path is one), keeps the replaced file's permission bits, logs what it wrote, and
    // throws std::ios_base::failure when it cannot; the text is built whole before anything is
    // written, so a tree the writer refuses leaves the file untouched.

    // Removes a file, a link (not what it names) or an empty folder and logs "<path> removed"; a path
    // that does not exist is no error. Throws the filesystem error otherwise.
    void RemoveFile(const Path& path) const;
    // Logs "Reading <path> ...", then parses the file; throws the filesystem error for a missing file
    // and the reader's error for one it cannot read.
    void ReadIni(const Path& path, boost::property_tree::ptree& tree) const;
    void ReadXml(const Path& path, boost::property_tree::ptree& tree) const;
    // Logs "<path> updated".
    void WriteIni(const Path& path, const boost::property_tree::ptree& tree) const;
    // XML with a utf-8 declaration, two blanks a level; logs "<path> updated".
    void WriteXml(const Path& path, const boost::property_tree::ptree& tree) const;
    // The text as the whole file; logs "<path> = <text>", so only texts that may be logged.
    void WriteTextFile(const Path& path, const std::string& text) const;

    // The installed application settings of a tree, as XML.
    void ReadAppSettings(const PatchPaths& version, boost::property_tree::ptree& tree) const;
    void WriteAppSettings(const PatchPaths& version, const boost::property_tree::ptree& tree) const;

    // Records that fill themselves from a tree or write themselves into one.
    template <class Record>
    requires requires(Record& record, const boost::property_tree::ptree& tree) { record.FromTree(tree); }
    void ReadIni(const Path& path, Record& record) const {
        boost::property_tree::ptree tree;
        ReadIni(path, tree);
        record.FromTree(tree);
    }
    template <class Record>
    requires requires(const Record& record, boost::property_tree::ptree& tree) { record.ToTree(tree); }
    void WriteIni(const Path& path, const Record& record) const {
        boost::property_tree::ptree tree;
        record.ToTree(tree);
        WriteIni(path, tree);
    }

    // Upgrade states: which version tree runs, is being tried or is held for a rollback, told by the
    // install links of the data directory alone.

    // Moves the links of `paths` from one state to another, logging the move and each change; equal
    // states change nothing, but for 2->2, which prepares `target` in place of the prepared tree
    // (removed) unless that is `target` already. `target` is the tree that 0->1, 1->2, 2->2 and 8->2
    // link to. Throws
    // std::logic_error "Unexpected upgrade state transition <from> -> <to>" for a move that is not
    // one of the upgrade's, before anything changes, and the filesystem error of a failed step, the
    // steps before it staying done.
    void SetUpgradeState(const ProductPaths& paths, UpgradeState from, UpgradeState to, const Path& target);
    // The state of the product's links, logged.
    UpgradeState GetCurrentUpgradeState() const;

    // Links and copies. Each logs what it made; a failure throws the filesystem error, or
    // "Cmd: <command> failed with exit code <code>" for the copies that cp makes.

    // Fails when `link` exists.
    void CreateSymlink(const Path& link, const Path& target) const;
    void RecreateSymlink(const Path& link, const Path& target) const;
    void CreateHardlink(const Path& link, const Path& target) const;
    // A new link at `destination` with the text of the link `source`; fails when `destination` exists.
    void CopySymlink(const Path& source, const Path& destination) const;
    // Renames the link over `destination` in one step.
    void MoveSymlink(const Path& source, const Path& destination) const;
    // Removes the link, and the version tree it leads to when that is a folder directly below the
    // link's own folder (never the folder itself, never one elsewhere); a tree that cannot be removed,
    // or that may not be, is logged as "Can't remove <folder>. Reason: <why>" and left. Throws only
    // when the link itself cannot be removed.
    void RemoveLinkAndTarget(const Path& link) const;
    // One regular file; CopyFile fails when the destination exists, CopyFileOverwrite replaces it.
    void CopyFile(const Path& source, const Path& destination) const;
    void CopyFileOverwrite(const Path& source, const Path& destination) const;
    // cp -npv and cp -nprv: what exists at the destination stays; modes, owners and times are kept.
    void CopyNoClobber(const Path& source, const Path& destination) const;
    void CopyTreeNoClobber(const Path& source, const Path& destination) const;

    // The tree's install script with the tree's install log as its argument; throws when it fails.
    void RunInstallScript(const PatchPaths& version) const;
    // The tree's uninstall script, likewise; the caller judges the outcome.
    CmdResult RunUninstallScript(const PatchPaths& version) const;
    // quv4fs_oas.ko and redirfs.ko in the kernel's module folder; throws "uname failed".
    std::vector<Path> GetKernelModuleFiles(const ProductPaths& paths) const;
    void RemoveKernelModules(const ProductPaths& paths) const;

    // Offline events: files in the product's offline-events folder that the service stores and
    // deletes when it next runs.

    // Writes one event file, named by the local time and the event, readable by the service only once
    // it is complete; the first of two fields of one name counts, and the events that carry the
    // product version get it as PatchVersion. The file is made anew, never through a link and never
    // over another file. Throws std::system_error "Can't create <file>" or "Can't chmod <file>", the
    // stream's failure, and std::invalid_argument for an event the launcher does not send.
    void SendEvent(const ProductPaths& paths, EventName event, AdditionalEventFields fields) const;
    // SendEvent for each product in turn; the first failure ends the loop.
    void SendEvents(const std::vector<ProductPaths>& products, EventName event,
                    const AdditionalEventFields& fields) const;

    // Installed versions.

    // The ProductVersion of the tree's manifest, four groups of digits. Throws the errors of ReadIni,
    // the tree's "No such node", std::runtime_error "Wrong version format '<text>'", and
    // std::out_of_range for a group beyond 32 bits.
    Version GetPatchVersion(const PatchPaths& version) const;
    // Throws std::logic_error "Manifest <path> not found", or ozu::CheckResultFailedException "Can't
    // read manifest <path>" with the parser's result.
    void ReadPatchManifest(const PatchPaths& version, PatchManifest& manifest) const;
    // The product name of the tree's manifest for the language, or for English when the manifest has
    // no section of that language; std::out_of_range when it has neither.
    std::string GetProductName(const PatchPaths& version, const std::string& language) const;
    // Whether the watchdog server named by the pid file runs the tree's wdserver (same device and
    // inode); every other answer is logged as "Product not running (<reason>)". `pid`, when given,
    // receives the process id read. The pid file is read under a shared lock, tried for at most 5 s;
    // throws std::system_error for a failing open (other than a missing file), lock, stat, seek or
    // read, and std::logic_error for a pid file above 9 bytes.
    bool IsPatchRunning(const ProductPaths& paths, const PatchPaths& version, int* pid) const;
    // Ends the watchdog server that runs the tree's wdserver by SIGTERM and waits without a limit until
    // it has gone, logging "Stopping product..." and "Product stopped"; false when none runs. Throws
    // std::system_error when the signal or a probe of the process fails for another reason than its
    // absence, and what IsPatchRunning throws.
    bool StopProduct(const ProductPaths& paths, const PatchPaths& version) const;

    // The events database: one file that the trees of two versions share by a hard link, and the
    // write-ahead log that SQLite keeps beside each name it was opened under.

    // Writes what the database's write-ahead log holds (a service that ended without closing it leaves
    // it) into the database and removes the log, so that every committed event is in the file itself.
    // No log: nothing. A database SQLite cannot open is left to the service; the outcome is logged.
    // REQUIRES: no service has the database open under this name.
    void CheckpointEvents(const Path& database) const;
    // Carries the events of the tree `from` into the tree `to`: `from`'s database made whole, and the
    // same file linked into `to` where `to` has none yet. Nothing when `from` has no database. Throws
    // the filesystem error of a failed link.
    void CarryEvents(const PatchPaths& from, const PatchPaths& to) const;

    // `current` is this product's install-current, `previous` the previous product's. Throws the
    // filesystem error when a root's existence cannot be told.
    InstallMode GetInstallMode(const PatchPaths& current, const PatchPaths& previous) const;
    // Whether General.UseFanotify is exactly true, yes or 1 (default no); logs the answer.
    bool UseFanotify(const boost::property_tree::ptree& ini) const;
    // General.PCID as a GUID: 0, or 0x8000004B after logging a text that is none.
    result_t GetPcid(const boost::property_tree::ptree& ini, ozu::guid_t& pcid) const;
    // The PCID file: 36 upper-case characters, no line end.
    void WritePcid(const ProductPaths& paths, const ozu::guid_t& pcid) const;

    // The process-wide null tracer, handed to the translator.
    ozu::ITracer* const tracer;
    // The standard output and error the program was started with.
    ConsoleStream consoleOut;
    ConsoleStream consoleErr;
};

}  // namespace qel::supervisor
