#pragma once
// `launcher --uninstall`, run by the product's package scripts before its files go: it keeps a copy
// of the launcher log in the temporary folder, removes the product's certificates, stops and
// unregisters the service, removes the product's empty firewall chain, runs the current tree's
// uninstall script, deletes the kernel module files, restarts the administration agent, deletes the
// product's groups and asks the agent to reload its connector. Trees, install links and data stay.
//
// Made, called once and destroyed by Launcher::Run on the launcher's thread; nothing done before a
// failure is undone.

#include <memory>

#include "supervisor/launcher/launcher.h"

namespace qel::supervisor {

class Arguments;

class UninstallCommand {
public:
    struct Context {
        Context(ProductPaths current, ProductPaths previous, const Launcher& launcher);

        ProductPaths currentProduct;
        ProductPaths previousProduct;
        PatchPaths currentPatch;
        PatchPaths previousPatch;
        InstallMode mode;
        std::unique_ptr<BaseService> currentService;
        std::unique_ptr<BaseService> previousService;
        std::unique_ptr<BaseService> agentService;  // none when the agent is not installed
        bool isSystemd;
    };

    UninstallCommand(Launcher& launcher, const Arguments& arguments)
        : m_launcher(launcher), m_arguments(arguments) {}

    // Throws what a step that must succeed throws.
    void operator()();

private:
    void KeepLauncherLog(Context& context);
    void RemoveCertificates(Context& context);
    void StopProduct(Context& context);
    void UnregisterServices(Context& context);
    void CleanupFirewall(Context& context);
    void RemoveGroups(Context& context);
    void RemovePreviousUpgradeIni(Context& context);

    Launcher& m_launcher;
    const Arguments& m_arguments;
};

// The rules of a chain's listing with line numbers: the lines that begin with a number and a blank.
unsigned CountChainRules(const std::string& listing);

}  // namespace qel::supervisor
