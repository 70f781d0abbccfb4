/*
 * Builds the launcher's paths from the install constants and a few literals. Text that may hold
 * the product word passes through WithWord, by way of Template for the live system and Below for a
 * version's tree; text without it goes through Fixed or straight into a Path. Tree links the two
 * classes: it hands the object's word on, so a PatchPaths answers for the same product as the
 * ProductPaths that made it. Nothing checks that a path exists. SystemdUnits and KernelModules ask
 * the machine and can therefore throw.
 */
#include "supervisor/paths/paths.h"

#include <sys/utsname.h>

#include <cerrno>
#include <initializer_list>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <boost/algorithm/string/replace.hpp>

#include "install/install_paths.h"
#include "supervisor/utils/log.h"
#include "version/product_version.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/paths";
// The word in the templates is also the default product's own, so for that product WithWord can
// leave them as they are.
constexpr std::string_view kDefaultWord = "vorn";

// The installation's roots: the one place the launcher names them.
constexpr std::string_view kProductDir = install::kProductDir;
// This directory and kLocDir are used only through Below, so here they name places inside a
// version's tree.
constexpr std::string_view kSharedDir = install::kSharedDir;
constexpr std::string_view kLocDir = install::kLocDir;
constexpr std::string_view kDataDir = install::kDataDir;
constexpr std::string_view kLogDir = install::kLogDir;

// The system's and the companion products' fixed places.
constexpr std::string_view kInitDir = "/etc/init.d";
// The two companion directories go through Fixed and stay the same whatever the product word is.
constexpr std::string_view kMakerDir = install::kMakerDir;
constexpr std::string_view kMakerDataDir = install::kMakerDataDir;

// Nothing is put between the parts, so a part that needs a slash brings it: "/etc/init.d" and
// "/vorn" give "/etc/init.d/vorn".
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

Path Fixed(std::initializer_list<std::string_view> parts) {
    return Path(Join(parts));
}

// The template with every "vorn" replaced by the word, left to right.
Path WithWord(std::string_view text, std::string_view word) {
    std::string path(text);
    // Inserted text is not searched again, so a word that itself contains "vorn" does no harm. The
    // word "abc" turns "/etc/init.d/vorn-supervisor" into "/etc/init.d/abc-supervisor".
    if (word != kDefaultWord)
        boost::algorithm::replace_all(path, kDefaultWord, word);
    return Path(std::move(path));
}

}  // namespace

ProductPaths::ProductPaths() : m_word(kDefaultWord) {}

// The word is copied, so the caller's text need not outlive the object.
ProductPaths::ProductPaths(std::string_view word) : m_word(word) {}

Path ProductPaths::Template(std::string_view text) const {
    return WithWord(text, m_word);
}

// The root must already have its word put in, because PatchPaths replaces "vorn" only in the text
// it adds below the root. The callers pass a result of Template or a path below DataDir.
PatchPaths ProductPaths::Tree(Path root) const {
    return PatchPaths(m_word, std::move(root));
}

// The closing slash marks a directory; joining a name to it with operator/ adds no second slash.
Path ProductPaths::ProductDir() const {
    return Template(Join({kProductDir, "/"}));
}
Path ProductPaths::DataDir() const {
    return Template(Join({kDataDir, "/"}));
}
Path ProductPaths::LogDir() const {
    return Template(Join({kLogDir, "/"}));
}
Path ProductPaths::CommonDir() const {
    return Template(install::kCommonDirectory.c_str());
}
Path ProductPaths::CommonUpdatesDir() const {
    return Template(install::kUpdatesDirectory.c_str());
}
Path ProductPaths::CommonAvBasesDir() const {
    return Template(install::kAvBasesDirectory.c_str());
}
Path ProductPaths::CommonUpdatesDataDir() const {
    return Template(install::kUpdatesDataDirectory.c_str());
}
Path ProductPaths::ProductIni() const {
    return Template(install::kProductIni.c_str());
}
Path ProductPaths::AgreementsIni() const {
    return Template(install::kAgreementsIni.c_str());
}
Path ProductPaths::PcidFile() const {
    return Template(install::kPcidFile.c_str());
}
Path ProductPaths::InstallDateFile() const {
    return Template(install::kInstallDateFile.c_str());
}
Path ProductPaths::OfflineEventsDir() const {
    return Template(install::kOfflineEventsDirectory.c_str());
}
Path ProductPaths::UpgradeIni() const {
    return Template(install::kUpgradeIni.c_str());
}
Path ProductPaths::PackageDir() const {
    return Template(Join({kDataDir, "/install_", qel::version::kText, "/"}));
}
// The script belongs to the unpacked package, so its template is put below PackageDir, whereas
// SetupScript uses its template as a live path.
Path ProductPaths::SelinuxScript() const {
    return PackageDir() / Template(install::kSelinuxScript.c_str());
}
Path ProductPaths::SetupScript() const {
    return Template(install::kSetupScript.c_str());
}
Path ProductPaths::InitScript() const {
    return Template(Join({kInitDir, "/vorn"}));
}
Path ProductPaths::SupervisorInitScript() const {
    return Template(Join({kInitDir, "/vorn-supervisor"}));
}
Path ProductPaths::LauncherLog() const {
    return Template(install::kLauncherLog.c_str());
}
Path ProductPaths::WdserverLog() const {
    return Template(install::kWdserverLog.c_str());
}
Path ProductPaths::PrepareModuleLog() const {
    return Template(install::kPrepareModuleLog.c_str());
}
// The socket and the pid file keep their constant text without the word, so products with
// different words share both. An upgrade with renaming therefore has to stop the old product
// before it starts the new one.
Path ProductPaths::WdserverSocket() const {
    return Path(install::kWatchdogSocket.c_str());
}
Path ProductPaths::WdserverPidFile() const {
    return Path(install::kWatchdogPidFile.c_str());
}
Path ProductPaths::AgentInitScript() const {
    return Fixed({kInitDir, "/uxtelvo64"});
}
Path ProductPaths::AgentDir() const {
    return Fixed({kMakerDir, "/uxtelvo64/"});
}
Path ProductPaths::AgentIntegrityCheckXml() const {
    return Fixed({kMakerDir, "/uxtelvo64/bin/integrity_check.xml"});
}
Path ProductPaths::AgentIntegrityManifest() const {
    return Fixed({kMakerDir, "/uxtelvo64/bin/ux_file_integrity_manifest.xml"});
}
Path ProductPaths::AgentModuleChecker() const {
    return Fixed({kMakerDir, "/uxtelvo64/bin/uxtqzmodchk"});
}
Path ProductPaths::EndpointAgentInstallId() const {
    return Fixed({kMakerDataDir, "/"}) / "Carrow" / "install_id";
}

PatchPaths ProductPaths::InstallCurrent() const {
    return Tree(Template(install::kInstallCurrent.c_str()));
}
PatchPaths ProductPaths::InstallPrevious() const {
    return Tree(Template(install::kInstallPrevious.c_str()));
}
PatchPaths ProductPaths::InstallUpgrade() const {
    return Tree(Template(install::kInstallUpgrade.c_str()));
}
PatchPaths ProductPaths::InstallFailed() const {
    return Tree(Template(install::kInstallFailed.c_str()));
}
// Suffix "17" gives the directory <product version>_17 in DataDir. Only the DataDir part gets the
// product word; version and suffix stay as given.
PatchPaths ProductPaths::VersionedPatch(std::string_view suffix) const {
    return Tree(DataDir() / Format("%1%_%2%", qel::version::kText, suffix));
}

Path ProductPaths::SystemdUnits() const {
    // One value serves the whole process, not one for each object: the unit directory belongs to
    // the machine and does not depend on the word.
    static std::optional<Path> g_units;
    if (g_units)
        return *g_units;
    // Tested before the command runs, so a machine without systemd gets this plain error and not
    // the failure of a systemctl it may not have.
    if (!IsSystemd())
        QEL_SUPERVISOR_THROW(kSource, std::logic_error("Not supported"));
    std::ostringstream output;
    RunCmd(&output, "systemctl", "show", "-p", "FragmentPath", "multi-user.target").Check();
    static const std::regex fragmentPath("FragmentPath=(.*)");
    // The match holds iterators into this string, so it needs a name and must live as long as the
    // match is read.
    const std::string text = output.str();
    std::smatch match;
    if (!std::regex_search(text, match, fragmentPath)) {
        QEL_SUPERVISOR_THROW(kSource,
                             std::runtime_error("There is unsupported OS or configuration. Let's provide "
                                                "'FragmentPath' property for 'multi-user.target'"));
    }
    // The dot in the pattern stops at the line's end, so the group is the rest of that one line.
    // "FragmentPath=/lib/systemd/system/multi-user.target" leaves "/lib/systemd/system" once the
    // file name is taken off.
    g_units = Path(match[1].str()).parent_path();
    return *g_units;
}
Path ProductPaths::SystemdProductUnit() const {
    return SystemdUnits() / Template("vorn.service");
}
Path ProductPaths::SystemdSupervisorUnit() const {
    return SystemdUnits() / Template("vorn-supervisor.service");
}

Path ProductPaths::KernelModules() const {
    utsname system{};
    // Cleared so that the test below sees only an error that uname itself has set.
    errno = 0;
    if (::uname(&system) != 0 && errno != 0)
        QEL_SUPERVISOR_THROW(kSource, std::system_error(errno, std::system_category(), "uname failed"));
    // The release is that of the running kernel and is read on each call, so the directory changes
    // once the machine boots another kernel.
    return Path(Format("/lib/modules/%1%/misc", system.release));
}

PatchPaths::PatchPaths(std::string_view word, Path root) : m_root(std::move(root)), m_word(word) {}

// A template may begin with a slash, as "/etc/init.d/vorn" in InitScript does, and must still land
// below the root: root "/r" gives "/r/etc/init.d/vorn". This rests on an operator/ that appends an
// absolute right side. One that lets the right side replace the left would drop the root and
// return a path of the live system.
Path PatchPaths::Below(std::string_view text) const {
    return m_root / WithWord(text, m_word);
}

Path PatchPaths::Manifest() const {
    return Below(install::kPatchManifest.c_str());
}
Path PatchPaths::InstallScript() const {
    return Below(install::kInstallScript.c_str());
}
Path PatchPaths::UninstallScript() const {
    return Below(install::kUninstallScript.c_str());
}
Path PatchPaths::PrepareModuleScript() const {
    return Below(install::kPrepareModuleScript.c_str());
}
Path PatchPaths::Wdserver() const {
    return Below(install::kWatchdogServer.c_str());
}
Path PatchPaths::Starter() const {
    return Below(install::kStarter.c_str());
}
Path PatchPaths::LauncherScript() const {
    return Below(install::kLauncherScript.c_str());
}
Path PatchPaths::LauncherBinary() const {
    return Below(install::kLauncherExecutable.c_str());
}
Path PatchPaths::CertManager() const {
    return Below(install::kCertManager.c_str());
}
Path PatchPaths::Gui() const {
    return Below(install::kGuiExecutable.c_str());
}
Path PatchPaths::IntegrityChecker() const {
    return Below(install::kIntegrityChecker.c_str());
}
Path PatchPaths::IntegrityCheckXml() const {
    return Below(install::kIntegrityCheckXml.c_str());
}
Path PatchPaths::LocalizationDir() const {
    return Below(Join({kLocDir, "/"}));
}
// The unit file as the version ships it. It takes effect only when the start command copies it to
// ProductPaths::SystemdProductUnit and has systemd reload its units.
Path PatchPaths::ProductUnit() const {
    return Below(Join({kSharedDir, "/"})) / WithWord("vorn.service", m_word);
}
Path PatchPaths::SupervisorUnit() const {
    return Below(Join({kSharedDir, "/"})) / WithWord("vorn-supervisor.service", m_word);
}
Path PatchPaths::InitScript() const {
    return Below(Join({kInitDir, "/vorn"}));
}
Path PatchPaths::InitStorageDir() const {
    return Below(install::kInitStorageDirectory.c_str());
}
Path PatchPaths::InitUpdatesDir() const {
    return Below(install::kInitUpdatesDirectory.c_str());
}
Path PatchPaths::InitAvBasesDir() const {
    return Below(install::kInitAvBasesDirectory.c_str());
}
Path PatchPaths::InitUpdatesDataDir() const {
    return Below(install::kInitUpdatesDataDirectory.c_str());
}
Path PatchPaths::InitProductIni() const {
    return Below(install::kInitProductIni.c_str());
}
Path PatchPaths::InitAgreementsIni() const {
    return Below(install::kInitAgreementsIni.c_str());
}
Path PatchPaths::PrivateDir() const {
    return Below(install::kPrivateDirectory.c_str());
}
Path PatchPaths::InstallLog() const {
    return Below(install::kInstallLog.c_str());
}
Path PatchPaths::StorageDir() const {
    return Below(install::kStorageDirectory.c_str());
}
Path PatchPaths::AppSettings() const {
    return Below(install::kAppSettingsFile.c_str());
}
Path PatchPaths::EventsDb() const {
    return Below(install::kEventsDatabase.c_str());
}
Path PatchPaths::UpgradeDateFile() const {
    return Below(install::kUpgradeDateFile.c_str());
}
// Asked of two trees during an upgrade: the start command copies the previous tree's file over the
// current one's.
Path PatchPaths::ExportedSettings() const {
    return Below(install::kExportedSettings.c_str());
}
Path PatchPaths::IxaConsentMarker() const {
    return Below(install::kIxaAcceptanceMarker.c_str());
}

}  // namespace qel::supervisor
