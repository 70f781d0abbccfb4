#pragma once
// `launcher --start`, also what the launcher runs without arguments: it carries out the step of an
// upgrade or a rollback that the install links say is pending and ends by starting the watchdog
// server, which runs the service. Where the running code must change to another version, the command
// replaces its process by that version's launcher, which runs this command again and goes on from the
// state the links then tell; one upgrade is so a chain of launchers, one after the other in one
// process. Failed upgrades and rollbacks are reported as offline events.
//
// Made, called once and destroyed by Launcher::Run on the launcher's thread. The integrity checks of
// the start run in forked children that are never waited for.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "localization/msg.h"
#include "supervisor/launcher/launcher.h"

namespace qel::supervisor {

class Arguments;

class StartCommand {
public:
    // The exit code of the command.
    enum Result : int {
        WdserverStarted = 0,
        WdserverAlreadyStarted = 2,  // the watchdog server said it was running already
    };

    // What every step of one run reads and keeps.
    struct Context {
        Context(ProductPaths current, ProductPaths previous)
            : currentProduct(std::move(current)),
              previousProduct(std::move(previous)),
              currentPatch(currentProduct.InstallCurrent()),
              previousPatch(previousProduct.InstallCurrent()) {}

        ProductPaths currentProduct;
        // The product an upgrade with renaming replaces; this build has one product word.
        ProductPaths previousProduct;
        // Rooted at the links install-current, so they follow the link when it changes.
        PatchPaths currentPatch;
        PatchPaths previousPatch;
        InstallMode mode = InstallMode::Install;
        std::unique_ptr<BaseService> currentService;
        std::unique_ptr<BaseService> previousService;
        std::unique_ptr<BaseService> agentService;  // none when the agent is not installed
        bool isSystemd = false;
        boost::property_tree::ptree productIni;
        // The state read at the top of the current pass of the upgrade loop.
        UpgradeState state = UpgradeState::NotInstalled;
        // The version of the tree install-current named when the run began.
        Version version{0, 0, 0, 0};
        std::string packageType;
        // The previous product's packages, removed after an upgrade with renaming.
        std::vector<std::string> packagesToRemove;
    };

    StartCommand(Launcher& launcher, const Arguments& arguments)
        : m_launcher(launcher), m_arguments(arguments) {}

    // The Result. Throws what a step throws; a step that hands over to another launcher does not
    // return.
    int operator()();

private:
    // The two forms of the integrity check: the product's own files, and the administration agent's.
    enum class IntegrityForm { Product, Agent };

    Result UpgradeLoop(Context& context);
    Result OnInstalled(Context& context);
    std::optional<Result> OnPackageReconfigured(Context& context);
    [[noreturn]] void OnUpgrade(Context& context);
    std::optional<Result> OnStart(Context& context);
    [[noreturn]] void OnStartFailed(Context& context);
    void OnRollingBack(Context& context);

    void ChangeUpgradeState(Context& context, UpgradeState to);
    // Stops the product that runs from any tree of the upgrade before the running code changes between
    // trees: no product is left running from a tree the links no longer lead to, no two versions have
    // the events database open at once, and the start that follows is seen whole.
    void StopBeforeSwitch(Context& context);
    // The settings the stopped version exported last, for the new version's import.
    void CarryExportedSettings(Context& context);
    // Makes the tree install-current names the installed one: its modules to be built anew, its
    // install script, the agent restarted, its systemd unit in place.
    void ActivateCurrentVersion(Context& context);
    void RestartAgent(Context& context);
    void UpdateSystemdUnit(Context& context);
    void SendPatchInstallError(Context& context);
    void SendPatchRollbackCompleted(Context& context);
    void SendPatchRollbackError(Context& context);
    std::vector<std::string> GetPackagesToRemove(Context& context);

    // Replaces the process by the launcher at the path, run without arguments.
    [[noreturn]] void ExecLauncher(Path path);
    // The current tree's launcher program, or its launcher script when the program is missing.
    [[noreturn]] void ExecCurrentLauncher(Context& context);
    [[noreturn]] void ExecCurrentLauncherBinary(Context& context);

    // The product's start: integrity checks, kernel modules, the watchdog server.
    Result StartProduct(Context& context);
    void CheckIntegrity(Context& context);
    void CheckProductIntegrityManifest(Context& context);
    void CheckTelvoIntegrityManifest(Context& context);
    bool RunIntegrityChecker(Context& context, const Path& manifest, IntegrityForm form);
    void EnsureKernelModules(Context& context);
    void BuildKernelModules(Context& context);
    bool KernelModulesExist(Context& context);

    // Runs the step; an exception that leaves it is logged and handed back, none when it went well.
    template <class Step>
    static std::exception_ptr Caught(const Step& step);

    // The text form of the message, with one text parameter when given.
    static std::string MessageText(Msg id, const std::string* parameter = nullptr);
    static void LogCaught(const std::exception_ptr& error);

    Launcher& m_launcher;
    const Arguments& m_arguments;
};

template <class Step>
std::exception_ptr StartCommand::Caught(const Step& step) {
    try {
        step();
        return nullptr;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        LogCaught(error);
        return error;
    }
}

}  // namespace qel::supervisor
