#pragma once
// Every file and directory the launcher reads, writes, runs or links, named in one place.
// ProductPaths answers for the live system, PatchPaths for one installed version's tree (a complete
// file tree below a root, such as the link install-current). Paths that hold the product word are
// written with "vorn" and get the object's word in its place; the others are fixed.
//
// Plain copyable values; the getters look at nothing but SystemdUnits and KernelModules, which ask
// the system. Every getter returns a new value. SystemdUnits keeps its first answer for the process,
// so it belongs to the launcher's one thread.

#include <string>
#include <string_view>

#include "supervisor/utils/utils.h"

namespace qel::supervisor {

class PatchPaths;

class ProductPaths {
public:
    ProductPaths();
    explicit ProductPaths(std::string_view word);

    const std::string& Word() const noexcept { return m_word; }

    Path ProductDir() const;
    Path DataDir() const;
    Path LogDir() const;
    Path CommonDir() const;
    Path CommonUpdatesDir() const;
    Path CommonAvBasesDir() const;
    Path CommonUpdatesDataDir() const;
    Path ProductIni() const;
    Path AgreementsIni() const;
    Path PcidFile() const;
    Path InstallDateFile() const;
    Path OfflineEventsDir() const;
    Path UpgradeIni() const;
    // The tree the package of this build unpacks: the data directory's install_<product version>/.
    Path PackageDir() const;
    Path SelinuxScript() const;
    Path SetupScript() const;
    Path InitScript() const;
    Path SupervisorInitScript() const;
    Path LauncherLog() const;
    Path WdserverLog() const;
    Path PrepareModuleLog() const;
    Path WdserverSocket() const;
    Path WdserverPidFile() const;
    Path AgentInitScript() const;
    Path AgentDir() const;
    Path AgentIntegrityCheckXml() const;
    Path AgentIntegrityManifest() const;
    Path AgentModuleChecker() const;
    Path EndpointAgentInstallId() const;

    // The trees the install links name; their paths follow the link when it changes.
    PatchPaths InstallCurrent() const;
    PatchPaths InstallPrevious() const;
    PatchPaths InstallUpgrade() const;
    PatchPaths InstallFailed() const;
    // A newly installed version's tree: the data directory's <product version>_<suffix>.
    PatchPaths VersionedPatch(std::string_view suffix) const;

    // The systemd unit directory, from the FragmentPath that systemctl shows for multi-user.target.
    // Throws std::logic_error "Not supported" when process 1 is no systemd, the command's failure,
    // or std::runtime_error when the output names no FragmentPath. Asked once; a failure is not kept.
    Path SystemdUnits() const;
    Path SystemdProductUnit() const;
    Path SystemdSupervisorUnit() const;
    // /lib/modules/<kernel release>/misc; throws std::system_error "uname failed".
    Path KernelModules() const;

private:
    Path Template(std::string_view text) const;
    PatchPaths Tree(Path root) const;

    std::string m_word;
};

class PatchPaths {
public:
    PatchPaths(std::string_view word, Path root);

    const Path& Root() const noexcept { return m_root; }
    const std::string& Word() const noexcept { return m_word; }

    Path Manifest() const;
    Path InstallScript() const;
    Path UninstallScript() const;
    Path PrepareModuleScript() const;
    Path Wdserver() const;
    Path Starter() const;
    Path LauncherScript() const;
    Path LauncherBinary() const;
    Path CertManager() const;
    Path Gui() const;
    Path IntegrityChecker() const;
    Path IntegrityCheckXml() const;
    Path LocalizationDir() const;
    Path ProductUnit() const;
    Path SupervisorUnit() const;
    Path InitScript() const;
    Path InitStorageDir() const;
    Path InitUpdatesDir() const;
    Path InitAvBasesDir() const;
    Path InitUpdatesDataDir() const;
    Path InitProductIni() const;
    Path InitAgreementsIni() const;
    Path PrivateDir() const;
    Path InstallLog() const;
    Path StorageDir() const;
    Path AppSettings() const;
    Path EventsDb() const;
    Path UpgradeDateFile() const;
    Path ExportedSettings() const;
    // The cloud-network consent the service reads: "1" given, "0" refused.
    Path IxaConsentMarker() const;

private:
    // The root joined with the template, the product word put in.
    Path Below(std::string_view text) const;

    Path m_root;
    std::string m_word;
};

}  // namespace qel::supervisor
