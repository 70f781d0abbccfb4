/*
 * Takes the product off the machine in a fixed series of steps that share one Context: its
 * constructor fills in paths, mode and init system, and the command then adds the services. The
 * log is linked aside first, and the product is stopped before its firewall chain, module files
 * and groups go. Commands that fail in the certificate, firewall and group steps are only logged,
 * while an exception from a step ends the run and leaves the later steps undone.
 */
#include "supervisor/uninstall_command/uninstall_command.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>

#include "supervisor/launcher/arguments.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kChain[] = "vorn_bypass";
constexpr const char* kFirewallPrograms[] = {"iptables", "ip6tables"};
constexpr const char* kTables[] = {"filter", "mangle", "nat"};

// The built-in chains of a table that jump to the product's chain.
const std::vector<std::string>& JumpingChains(const std::string& table) {
    // Only mangle has jumps; for filter and nat the lookup falls back to the empty list, so no
    // jump is deleted there.
    static const std::map<std::string, std::vector<std::string>> kJumps = {
        {"mangle", {"PREROUTING", "OUTPUT"}}};
    static const std::vector<std::string> kNone;
    const auto entry = kJumps.find(table);
    return entry != kJumps.end() ? entry->second : kNone;
}

}  // namespace

// Tests the text before the first blank of each line. In an iptables listing "Chain vorn_bypass (2
// references)" and the "num target" heading start with words and do not count, while "1    RETURN
// ..." does. A line without a blank is skipped.
unsigned CountChainRules(const std::string& listing) {
    std::istringstream lines(listing);
    unsigned count = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        std::uint32_t number = 0;
        if (boost::conversion::try_lexical_convert(line.substr(0, blank), number))
            ++count;
    }
    return count;
}

// The initializers depend on the order in which the header declares the members: the patch paths
// read the product paths already moved into place, and the mode is worked out from both patch
// paths.
UninstallCommand::Context::Context(ProductPaths current, ProductPaths previous, const Launcher& launcher)
    : currentProduct(std::move(current)),
      previousProduct(std::move(previous)),
      currentPatch(currentProduct.InstallCurrent()),
      previousPatch(previousProduct.InstallCurrent()),
      mode(launcher.GetInstallMode(currentPatch, previousPatch)),
      isSystemd(IsSystemd()) {}

void UninstallCommand::operator()() {
    LogBanner(m_arguments.CommandLine(), '=');
    Context context(ProductPaths(), m_launcher.GetPreviousProductPaths(), m_launcher);
    LogFormat("Mode: %1%", ToString(context.mode));
    context.currentService = m_launcher.CreateProductService(context.currentProduct);
    context.previousService = m_launcher.CreateProductService(context.previousProduct);
    // May be null when there is no agent, hence the test before the restart below.
    context.agentService = m_launcher.CreateAgentService(context.currentProduct);

    KeepLauncherLog(context);
    RemoveCertificates(context);
    StopProduct(context);
    UnregisterServices(context);
    CleanupFirewall(context);
    m_launcher.RunUninstallScript(context.currentPatch);
    m_launcher.RemoveKernelModules(context.currentProduct);
    if (context.agentService)
        context.agentService->Restart();
    RemoveGroups(context);
    RemovePreviousUpgradeIni(context);
    ReloadConnector();
}

void UninstallCommand::KeepLauncherLog(Context& context) {
    const Path log = context.currentProduct.LauncherLog();
    // Throws when the temporary folder is missing or no folder.
    const Path folder = boost::filesystem::temp_directory_path();
    // A log named a.log gives a_1700000000.log at that second; the extension brings its own dot.
    // The parts are passed as strings because Format would put a path in quotes.
    const Path copy =
        folder / Format("%1%_%2%%3%", log.stem().string(), std::time(nullptr), log.extension().string());
    // The log goes on into the link; on another file system there is none, and nothing to say.
    boost::system::error_code ignored;
    boost::filesystem::create_hard_link(log, copy, ignored);
}

void UninstallCommand::RemoveCertificates(Context& context) {
    RunCmd(context.currentPatch.CertManager(), "--remove-all").LogFailure();
}

void UninstallCommand::StopProduct(Context& context) {
    context.currentService->Stop();
}

void UninstallCommand::UnregisterServices(Context& context) {
    // The service is disabled while its unit file or init script is still in place; the files go
    // afterwards. After an upgrade with renaming the previous product's service is enabled in its
    // stead.
    context.currentService->Disable();
    if (context.mode == InstallMode::UpgradeWithRenaming)
        context.previousService->Enable();
    if (!context.isSystemd) {
        m_launcher.RemoveFile(context.currentProduct.InitScript());
        m_launcher.RemoveFile(context.currentProduct.SupervisorInitScript());
        return;
    }
    m_launcher.RemoveFile(context.currentProduct.SystemdProductUnit());
    m_launcher.RemoveFile(context.currentProduct.SystemdSupervisorUnit());
    // Comes after the unit files are deleted, so that systemd drops them from its loaded
    // configuration. The init script branch above has returned by then and needs no reload.
    m_launcher.ReloadSystemdUnits();
}

void UninstallCommand::CleanupFirewall(Context&) {
    for (const char* name : kFirewallPrograms) {
        for (const std::string table : kTables) {
            const Path program = ResolvePath(name);
            std::ostringstream listing;
            // Listing a chain that does not exist fails, so a table without the product's chain is
            // passed over here. LogFailure hands back the temporary result, so the exit code has
            // to be read within this same expression.
            if (RunCmd(&listing, program, "-t", table, "-L", kChain, "--line-numbers")
                    .LogFailure()
                    .exitCode != 0)
                continue;
            Log("command output:\n", listing.str());
            // A chain that still holds rules stays, together with the jumps to it; only an empty
            // one is taken down.
            if (const unsigned rules = CountChainRules(listing.str()); rules != 0) {
                Log("Found ", rules, " rules in ", kChain, " for ", table);
                continue;
            }
            // iptables refuses to delete a chain that is still referenced or not empty, so the
            // jumps go first, then the flush, then the chain itself.
            for (const std::string& chain : JumpingChains(table))
                RunCmd(program, "-t", table, "-D", chain, "-j", kChain).LogFailure();
            RunCmd(program, "-t", table, "-F", kChain).LogFailure();
            RunCmd(program, "-t", table, "-X", kChain).LogFailure();
        }
    }
}

void UninstallCommand::RemoveGroups(Context&) {
    const Path program = ResolvePath("groupdel");
    // A group that cannot be deleted is logged and the loop goes on to the next one.
    for (const std::string& group : m_launcher.GetProductGroups())
        RunCmd(program, group).LogFailure();
}

void UninstallCommand::RemovePreviousUpgradeIni(Context& context) {
    if (context.mode == InstallMode::UpgradeWithRenaming)
        m_launcher.RemoveFile(context.previousProduct.UpgradeIni());
}

}  // namespace qel::supervisor
