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
constexpr std::string_view kDefaultWord = "vorn";

// The installation's roots: the one place the launcher names them.
constexpr std::string_view kProductDir = install::kProductDir;
constexpr std::string_view kBinDir = install::kBinDir;
constexpr std::string_view kLibexecDir = install::kLibexecDir;
constexpr std::string_view kSharedDir = install::kSharedDir;
constexpr std::string_view kLocDir = install::kLocDir;
constexpr std::string_view kDataDir = install::kDataDir;
constexpr std::string_view kLogDir = install::kLogDir;
constexpr std::string_view kRunDir = install::kRunDir;

// The system's and the companion products' fixed places.
constexpr std::string_view kInitDir = "/etc/init.d";
constexpr std::string_view kMakerDir = install::kMakerDir;
constexpr std::string_view kMakerDataDir = install::kMakerDataDir;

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
    if (word != kDefaultWord)
        boost::algorithm::replace_all(path, kDefaultWord, word);
    return Path(std::move(path));
}

}  // namespace

ProductPaths::ProductPaths() : m_word(kDefaultWord) {}

ProductPaths::ProductPaths(std::string_view word) : m_word(word) {}

Path ProductPaths::Template(std::string_view text) const {
    return WithWord(text, m_word);
}

PatchPaths ProductPaths::Tree(Path root) const {
    return PatchPaths(m_word, std::move(root));
}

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
    return Template(Join({kDataDir, "/common/"}));
}
Path ProductPaths::CommonUpdatesDir() const {
    return Template(Join({kDataDir, "/common/updates/"}));
}
Path ProductPaths::CommonAvBasesDir() const {
    return Template(Join({kDataDir, "/common/updates/avbases/"}));
}
Path ProductPaths::CommonUpdatesDataDir() const {
    return Template(Join({kDataDir, "/common/updates/data/data/"}));
}
Path ProductPaths::ProductIni() const {
    return Template(Join({kDataDir, "/common/vorn.ini"}));
}
Path ProductPaths::AgreementsIni() const {
    return Template(Join({kDataDir, "/common/agreements.ini"}));
}
Path ProductPaths::PcidFile() const {
    return Template(Join({kDataDir, "/common/pcid"}));
}
Path ProductPaths::InstallDateFile() const {
    return Template(Join({kDataDir, "/common/install_date.txt"}));
}
Path ProductPaths::OfflineEventsDir() const {
    return Template(Join({kDataDir, "/common/offline-events/"}));
}
Path ProductPaths::UpgradeIni() const {
    return Template(Join({kDataDir, "/upgrade.ini"}));
}
Path ProductPaths::PackageDir() const {
    return Template(Join({kDataDir, "/install_", qel::version::kText, "/"}));
}
Path ProductPaths::SelinuxScript() const {
    return PackageDir() / Template(Join({kBinDir, "/vorn-selinux.pl"}));
}
Path ProductPaths::SetupScript() const {
    return Template(Join({kBinDir, "/vorn-setup.pl"}));
}
Path ProductPaths::InitScript() const {
    return Template(Join({kInitDir, "/vorn"}));
}
Path ProductPaths::SupervisorInitScript() const {
    return Template(Join({kInitDir, "/vorn-supervisor"}));
}
Path ProductPaths::LauncherLog() const {
    return Template(Join({kLogDir, "/vorn_launcher.log"}));
}
Path ProductPaths::WdserverLog() const {
    return Template(Join({kLogDir, "/vorn_wdserver.log"}));
}
Path ProductPaths::PrepareModuleLog() const {
    return Template(Join({kLogDir, "/prepare_module.log"}));
}
Path ProductPaths::WdserverSocket() const {
    return Fixed({kRunDir, "/wdserver.sock"});
}
Path ProductPaths::WdserverPidFile() const {
    return Fixed({kRunDir, "/wdserver.pid"});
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
    return Tree(Template(Join({kDataDir, "/install-current"})));
}
PatchPaths ProductPaths::InstallPrevious() const {
    return Tree(Template(Join({kDataDir, "/install-previous"})));
}
PatchPaths ProductPaths::InstallUpgrade() const {
    return Tree(Template(Join({kDataDir, "/install-upgrade"})));
}
PatchPaths ProductPaths::InstallFailed() const {
    return Tree(Template(Join({kDataDir, "/install-failed"})));
}
PatchPaths ProductPaths::VersionedPatch(std::string_view suffix) const {
    return Tree(DataDir() / Format("%1%_%2%", qel::version::kText, suffix));
}

Path ProductPaths::SystemdUnits() const {
    static std::optional<Path> g_units;
    if (g_units)
        return *g_units;
    if (!IsSystemd())
        QEL_SUPERVISOR_THROW(kSource, std::logic_error("Not supported"));
    std::ostringstream output;
    RunCmd(&output, "systemctl", "show", "-p", "FragmentPath", "multi-user.target").Check();
    static const std::regex fragmentPath("FragmentPath=(.*)");
    const std::string text = output.str();
    std::smatch match;
    if (!std::regex_search(text, match, fragmentPath)) {
        QEL_SUPERVISOR_THROW(kSource,
                             std::runtime_error("There is unsupported OS or configuration. Let's provide "
                                                "'FragmentPath' property for 'multi-user.target'"));
    }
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
    errno = 0;
    if (::uname(&system) != 0 && errno != 0)
        QEL_SUPERVISOR_THROW(kSource, std::system_error(errno, std::system_category(), "uname failed"));
    return Path(Format("/lib/modules/%1%/misc", system.release));
}

PatchPaths::PatchPaths(std::string_view word, Path root) : m_root(std::move(root)), m_word(word) {}

Path PatchPaths::Below(std::string_view text) const {
    return m_root / WithWord(text, m_word);
}

Path PatchPaths::Manifest() const {
    return Below(Join({kProductDir, "/doc/manifest.ini"}));
}
Path PatchPaths::InstallScript() const {
    return Below(Join({kLibexecDir, "/install"}));
}
Path PatchPaths::UninstallScript() const {
    return Below(Join({kLibexecDir, "/uninstall"}));
}
Path PatchPaths::PrepareModuleScript() const {
    return Below(Join({kLibexecDir, "/prepare_module.sh"}));
}
Path PatchPaths::Wdserver() const {
    return Below(Join({kLibexecDir, "/wdserver"}));
}
Path PatchPaths::Starter() const {
    return Below(Join({kLibexecDir, "/vorn-starter"}));
}
Path PatchPaths::LauncherScript() const {
    return Below(Join({kLibexecDir, "/vorn_launcher.sh"}));
}
Path PatchPaths::LauncherBinary() const {
    return Below(Join({kLibexecDir, "/launcher"}));
}
Path PatchPaths::CertManager() const {
    return Below(Join({kLibexecDir, "/cert-manager"}));
}
Path PatchPaths::Gui() const {
    return Below(Join({kLibexecDir, "/vorn-gui"}));
}
Path PatchPaths::IntegrityChecker() const {
    return Below(Join({kBinDir, "/integrity_checker"}));
}
Path PatchPaths::IntegrityCheckXml() const {
    return Below(Join({kBinDir, "/integrity_check.xml"}));
}
Path PatchPaths::LocalizationDir() const {
    return Below(Join({kLocDir, "/"}));
}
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
    return Below(Join({kSharedDir, "/init/storage/"}));
}
Path PatchPaths::InitUpdatesDir() const {
    return Below(Join({kSharedDir, "/init/updates/"}));
}
Path PatchPaths::InitAvBasesDir() const {
    return Below(Join({kSharedDir, "/init/updates/avbases/"}));
}
Path PatchPaths::InitUpdatesDataDir() const {
    return Below(Join({kSharedDir, "/init/updates/data/data/"}));
}
Path PatchPaths::InitProductIni() const {
    return Below(Join({kSharedDir, "/init/vorn.ini"}));
}
Path PatchPaths::InitAgreementsIni() const {
    return Below(Join({kSharedDir, "/init/agreements.ini"}));
}
Path PatchPaths::PrivateDir() const {
    return Below(Join({kDataDir, "/private/"}));
}
Path PatchPaths::InstallLog() const {
    return Below(Join({kDataDir, "/private/install.log"}));
}
Path PatchPaths::StorageDir() const {
    return Below(Join({kDataDir, "/private/storage/"}));
}
Path PatchPaths::AppSettings() const {
    return Below(Join({kDataDir, "/private/storage/appSettings.xml"}));
}
Path PatchPaths::EventsDb() const {
    return Below(Join({kDataDir, "/private/storage/events.db"}));
}
Path PatchPaths::UpgradeDateFile() const {
    return Below(Join({kDataDir, "/private/upgrade_date.txt"}));
}
Path PatchPaths::ExportedSettings() const {
    return Below(Join({kDataDir, "/private/exported_settings.ini"}));
}
Path PatchPaths::IxaConsentMarker() const {
    return Below(Join({kDataDir, "/private/UseIXA.agreed"}));
}

}  // namespace qel::supervisor
