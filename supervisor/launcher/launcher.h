#pragma once
// The launcher object: one a run, made by main and handed by reference to every command. It keeps
// copies of the console the program was started with, points standard output and error at the
// launcher log, and holds what the commands share: the interface language, the product's groups and
// services, the file operations that log what they change, and the questions about installed
// versions.
//
// The launcher runs one command on one thread; nothing here locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/ptree.hpp>

#include "ozu/guid/guid.h"
#include "ozu/rtl/result.h"
#include "qel_common/supervisor/patch_manifest.h"
#include "qel_common/supervisor/version.h"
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
