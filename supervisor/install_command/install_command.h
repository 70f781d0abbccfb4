#pragma once
// `launcher --install <date> --package-type <type> [--ixa-on|--ixa-off]`, run by the product's package
// scripts once the package manager has unpacked the version as a tree in the data folder: the command
// makes that tree an installed version. It hard-links the package tree into the version's own tree,
// fills it and the shared data folder with the package's initial data, carries the product ini file,
// the computer identity, the cloud-network consent, the settings and the events database over from
// the installation it replaces, creates the product's groups, installs and registers the service,
// and records the tree in the install links: install-current on a fresh installation, install-upgrade
// for the next start to try on an upgrade. It neither starts nor stops the product; it reports on
// the console, in the launcher log and as offline events for the service.
//
// Made, called once and destroyed by Launcher::Run on the launcher's thread. Nothing it did is undone
// when a step fails: a later run of the same installation finds what is there, keeps the shared data
// and makes the unfinished version tree anew.

#include <memory>
#include <optional>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "supervisor/install_command/accepted_agreements.h"
#include "supervisor/launcher/launcher.h"

namespace qel::supervisor {

class Arguments;

class InstallCommand {
public:
    // What every step of the run reads and fills.
    struct Context {
        Context(std::string date, ProductPaths current, ProductPaths previous, const Launcher& launcher);

        // The text of --install: the suffix of the new tree's folder and the content of the date file.
        std::string installDate;
        ProductPaths currentProduct;
        // The product an upgrade with renaming replaces; this build has one product word.
        ProductPaths previousProduct;
        // The tree being installed, <data folder>/<version>_<installDate>.
        PatchPaths newPatch;
        // Rooted at the links install-current, so they follow the link when it changes.
        PatchPaths currentPatch;
        PatchPaths previousPatch;
        InstallMode mode;
        // The new tree is the installed one already: a run that was stopped after it linked the tree is
        // finished, nothing is copied into it.
        bool isTreeInstalled = false;
        bool isRunning = false;
        bool isMarginUpgrade = false;
        // An upgrade of a product whose trees `launcher --uninstall` kept: the links into the current
        // tree and the boot service that the uninstall removed are made again.
        bool isUninstalled = false;
        std::unique_ptr<BaseService> currentService;
        std::unique_ptr<BaseService> previousService;
        bool isSystemd;
        AcceptedAgreements agreements;
        boost::property_tree::ptree productIni;
        std::string productName;
        Version newVersion{0, 0, 0, 0};
        std::optional<Version> installedVersion;
        std::string restartCommand;
        std::string language;
    };

    InstallCommand(Launcher& launcher, const Arguments& arguments)
        : m_launcher(launcher), m_arguments(arguments) {}

    // Throws what a step throws, after saying on the console that the installation failed.
    void operator()();

private:
    void Run();

    // What an earlier run of the same installation left: a tree no version runs from is made anew, the
    // installed tree itself is finished; a tree an upgrade in progress needs is refused.
    void PrepareNewTree(Context& context);
    void CopyPackageTree(Context& context);
    void UpdateSelinuxPolicy(Context& context);
    void SendInstallEvent(Context& context, EventName event, const AdditionalEventFields& fields);
    void CreateGroups(Context& context);
    void InstallStorage(Context& context);
    void InstallCommon(Context& context);
    void InstallUpdates(Context& context);
    // The product ini file, the computer identity and the settings (install_settings.cpp).
    void InstallConfig(Context& context);
    void InstallPcid(Context& context);
    void InstallAgreements(Context& context);
    void InstallSettings(Context& context);
    void InstallEvents(Context& context);
    void InstallVersionSpecifics(Context& context);
    void SavePreviousLogs(Context& context);
    void InstallService(Context& context);
    void WriteInstallDate(Context& context);
    void UpdateUpgradeState(Context& context);
    void RegisterService(Context& context);
    void InstallUpgradeConfig(Context& context);
    void ReportResult(Context& context);

    Launcher& m_launcher;
    const Arguments& m_arguments;
};

// Whether upgrading from `installed` to `next` crosses the margin version, below which a version's
// data cannot be shared with the next one.
bool IsMarginUpgrade(const Version& next, const Version& installed);

// A new random identifier of version 4 and variant 1, from one generator for the process seeded from
// the system's random source, the time, an address and the thread. Throws
// ozu::datetime::TimeSystemError "Cannot get system time" when the clock cannot be read while the
// generator is seeded. Any thread.
ozu::guid_t NewRandomGuid();

// The value rewritten for the current product when it is a path below one of the previous product's
// folders (data, log, product), every occurrence of the previous product word replaced; none when it
// lies below none of them. Logs the replacement.
std::optional<std::string> ReplaceProductPath(const std::string& value, const ProductPaths& previous,
                                              const std::string& fromWord, const ProductPaths& current);

// The lines of a text file in the launcher log between two banners, credentials masked; a file that
// cannot be opened gives the banners alone.
void LogFileContent(const Path& path);

}  // namespace qel::supervisor
