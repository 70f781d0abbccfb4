// The last step of every start: integrity checks in the background, the kernel modules, and the
// watchdog server, started with its command line from the product ini file and the installed
// application settings. The server returns its status once its daemon runs; the daemon stays.

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "qel_common/tools/exception_text/exception_text.h"
#include "qel_common/types/enum_names.h"
#include "supervisor/start_command/start_command.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/start_command";
// The exit status by which the server reports that one is already running; StartProduct takes it
// as a success.
constexpr int kAlreadyRunning = 2;
// The file-creation mask 077, which the server takes in decimal.
constexpr int kServerUmask = 077;

using types::AdditionalName;
using types::TraceLevel;

// The server's trace level for the product's: it traces everything or nothing.
constexpr std::array<const char*, 4> kServerTraceLevels = {
    "0",    // None
    "800",  // NotDetailed
    "800",  // Detailed
    "800",  // MediumDetailed
};

// An option of the server whose value is a key of vorn.ini, passed as it stands.
struct IniOption {
    const char* option;
    const char* key;
    // Used when the ini file does not hold the key.
    const char* byDefault;
};

// Values travel as text and are not parsed here, so units such as "2m" or "500ms" are for the
// server to understand, and a bad value in the ini file first shows up there.
constexpr IniOption kWatchdogOptions[] = {
    {"--n-restart", "Watchdog.MaxRestartCount", "5"},
    {"--activity-timeout", "Watchdog.ActivityTimeout", "2m"},
    {"--startup-timeout", "Watchdog.StartupTimeout", "3m"},
    {"--register-timeout", "Watchdog.RegisterTimeout", "500ms"},
    {"--master-timeout", "Watchdog.ConnectTimeout", "3m"},
    {"--timeout-after-shutdown-signal", "Watchdog.TimeoutAfterShutdown", "2m"},
    {"--timeout-after-headshot-signal", "Watchdog.TimeoutAfterHeadshot", "2m"},
    {"--timeout-after-kill-signal", "Watchdog.TimeoutAfterKill", "2d"},
    {"--max-used-mem", "Watchdog.MaxMemory", "highest/2048MB/50%"},
    {"--max-used-vmem", "Watchdog.MaxVirtualMemory", "off"},
    {"--max-used-swap", "Watchdog.MaxSwapMemory", "off"},
};

// Runs the check in a child that is never waited for and ends with status 0 whatever happens in
// it; the parent goes on at once.
template <class Check>
void RunInBackground(const Check& check) {
    // Cleared so that the value saved after fork comes from fork and not from an earlier call.
    errno = 0;
    const pid_t child = ::fork();
    const int error = errno;
    if (child < 0 && error != 0)
        QEL_SUPERVISOR_THROW(kSource, SystemError(error, "fork syscall failed"));
    // The parent leaves here; from this point on only the child runs.
    if (child != 0)
        return;
    // No exception may leave the child. It would unwind into the caller's code, and a second
    // process would then carry on with the start.
    try {
        check();
    } catch (...) {
        Log(tools::CurrentExceptionText());
    }
    // _exit runs no exit handlers or static destructors, which belong to the parent, and it
    // flushes no streams either, so buffered output has to be written out first.
    std::cout.flush();
    ::_exit(0);
}

}  // namespace

// Leaves the integrity checks running in child processes, makes sure of the kernel modules, then
// runs the server command and judges its status. A failed check does not stop the start; a server
// that fails to start throws, which the upgrade handlers use to begin a rollback.
StartCommand::Result StartCommand::StartProduct(Context& context) {
    // True in state Start, where OnStart calls this before it records Installed, and in state
    // Installed when the product came under a new name. An ordinary start (Installed, any other
    // mode) and a start after a rollback (RolledBack) give false.
    const bool firstStartAfterUpgrade =
        context.state == UpgradeState::Start ||
        (context.state == UpgradeState::Installed && context.mode == InstallMode::UpgradeWithRenaming);
    LogFormat("First start after upgrade: %1%", firstStartAfterUpgrade);
    CheckIntegrity(context);
    EnsureKernelModules(context);

    boost::property_tree::ptree settings;
    m_launcher.ReadAppSettings(context.currentPatch, settings);
    // Settings without a TraceLevel count as "None", which the table turns into "0". The level is
    // used as an index, so the table must keep the order of TraceLevel; at() throws for a level
    // beyond its four entries.
    const auto level = types::FromString<TraceLevel::Type>(settings.get<std::string>("TraceLevel", "None"));

    const ProductPaths& product = context.currentProduct;
    // Numbers are passed in decimal: the mask 077 becomes "63", and the signals go by number, on
    // x86 Linux "15" for SIGTERM and "12" for SIGUSR2.
    std::vector<std::string> command{context.currentPatch.Wdserver().string(),
                                     "--trace-level",
                                     kServerTraceLevels.at(level),
                                     "--trace-file",
                                     product.WdserverLog().string(),
                                     "--trace-max-file-size",
                                     "100MB",
                                     "--trace-max-file-count",
                                     "5",
                                     "--failed-kill",
                                     "NONE",
                                     "--wdsock",
                                     product.WdserverSocket().string(),
                                     "--shutdown-signal",
                                     std::to_string(SIGTERM),
                                     "--headshot-signal",
                                     std::to_string(SIGUSR2),
                                     "--umask",
                                     std::to_string(kServerUmask),
                                     "-p",
                                     product.WdserverPidFile().string()};
    // Each row adds two words. Without Watchdog.StartupTimeout in the ini file, for example, they
    // are "--startup-timeout" and "3m".
    for (const IniOption& option : kWatchdogOptions) {
        command.push_back(option.option);
        command.push_back(context.productIni.get<std::string>(option.key, option.byDefault));
    }
    command.insert(command.end(), {"-d", "-e", context.currentPatch.Starter().string()});
    // These words have to come after the starter's path. The --trace-level here takes a level's
    // name, while the one before it takes the server's number.
    if (firstStartAfterUpgrade)
        command.insert(command.end(),
                       {"--trace-level", types::ToString(TraceLevel::Detailed), "--import-settings"});

    const CmdResult server = RunCmd(command, nullptr);
    Result result = WdserverStarted;
    // Tested before Check, which would throw for this status as for any other nonzero one.
    if (server.exitCode == kAlreadyRunning) {
        Log("wdserver already started!");
        result = WdserverAlreadyStarted;
    } else {
        server.Check();
        Log("wdserver started!");
    }
    // Reached also when the server was already running, but not when it failed, since Check has
    // thrown by then.
    if (firstStartAfterUpgrade)
        ReloadConnector();
    return result;
}

// The two checks run in children of their own, side by side with the rest of the start. Their
// outcome reaches the user only as an event and the log.
void StartCommand::CheckIntegrity(Context& context) {
    CheckProductIntegrityManifest(context);
    const Path agent = context.currentProduct.AgentDir();
    if (boost::filesystem::exists(agent)) {
        LogFormat("Directory %1% exists", agent);
        CheckTelvoIntegrityManifest(context);
    } else {
        LogFormat("Directory %1% not exists", agent);
    }
}

void StartCommand::CheckProductIntegrityManifest(Context& context) {
    RunInBackground([&] {
        if (!RunIntegrityChecker(context, context.currentPatch.IntegrityCheckXml(), IntegrityForm::Product)) {
            const std::string module = "vorn";
            m_launcher.SendEvent(
                context.currentProduct, types::EventName::IntegrityCheckFailed,
                {{AdditionalName::Reason, MessageText(Msg::AppModuleIntegrityCheckFailed, &module)}});
        }
    });
}

// Prefers the agent's own checker where it is installed. Otherwise the product's checker reads the
// agent's manifest: ux_file_integrity_manifest.xml if it exists, else integrity_check.xml.
void StartCommand::CheckTelvoIntegrityManifest(Context& context) {
    RunInBackground([&] {
        const ProductPaths& product = context.currentProduct;
        bool intact = false;
        if (boost::filesystem::exists(product.AgentModuleChecker())) {
            intact = RunCmd(product.AgentModuleChecker()).LogFailure().exitCode == 0;
        } else {
            const Path manifest = boost::filesystem::exists(product.AgentIntegrityManifest())
                                      ? product.AgentIntegrityManifest()
                                      : product.AgentIntegrityCheckXml();
            intact = RunIntegrityChecker(context, manifest, IntegrityForm::Agent);
        }
        if (!intact) {
            const std::string module = "uxtelvo";
            m_launcher.SendEvent(
                product, types::EventName::IntegrityCheckFailed,
                {{AdditionalName::Reason, MessageText(Msg::AppModuleIntegrityCheckFailed, &module)}});
        }
    });
}

// The manifest is the last word in both forms. The product form reads "--signature-type
// pmv-with-filename --crl <common directory>/data/PMVCRL <manifest>", the agent form
// "--signature-type brun2 <manifest>". Only status 0 counts as intact; a failure is logged and
// returned, not thrown.
bool StartCommand::RunIntegrityChecker(Context& context, const Path& manifest, IntegrityForm form) {
    std::vector<std::string> command{context.currentPatch.IntegrityChecker().string(), "--signature-type"};
    if (form == IntegrityForm::Product) {
        const Path revoked = context.currentProduct.CommonDir() / "data" / "PMVCRL";
        command.insert(command.end(), {"pmv-with-filename", "--crl", revoked.string()});
    } else {
        command.push_back("brun2");
    }
    command.push_back(manifest.string());
    return RunCmd(command, nullptr).LogFailure().exitCode == 0;
}

// Fanotify needs no modules of the product's own. Otherwise they are built only when a file is
// missing, which is the case after ActivateCurrentVersion has removed them for a new version.
void StartCommand::EnsureKernelModules(Context& context) {
    if (m_launcher.UseFanotify(context.productIni)) {
        Log("Skip kernel modules build");
    } else if (KernelModulesExist(context)) {
        Log("Kernel modules already exists");
    } else {
        BuildKernelModules(context);
    }
}

// One missing file is enough for a rebuild; an empty list counts as complete.
bool StartCommand::KernelModulesExist(Context& context) {
    for (const Path& file : m_launcher.GetKernelModuleFiles(context.currentProduct)) {
        if (!boost::filesystem::exists(file))
            return false;
    }
    return true;
}

void StartCommand::BuildKernelModules(Context& context) {
    std::string system;
    // Thrown outside the Caught block below, so it ends the start, whereas a failed build only
    // sends an event.
    if (!ReadFile("/etc/os-release", system) && system.find("ID=astra") != std::string::npos)
        QEL_SUPERVISOR_THROW(kSource, std::logic_error("Can't build kernel modules for this configuration"));

    const Path buildLog = context.currentProduct.PrepareModuleLog();
    // Whatever goes wrong in here, from opening the log to the script's status, ends up in one
    // event, and the product starts all the same.
    const std::exception_ptr error = Caught([&] {
        std::ofstream output;
        output.exceptions(std::ios::badbit | std::ios::failbit);
        output.open(buildLog.string(), std::ios::out | std::ios::trunc);
        RunCmd(&output, context.currentPatch.PrepareModuleScript()).Check();
        // The script's status alone is not enough: it may end with 0 and still leave a module file
        // missing.
        if (!KernelModulesExist(context))
            QEL_SUPERVISOR_THROW(kSource, std::runtime_error("Kernel modules not found"));
        // Closed by hand inside the block, because a write error at the last flush throws here,
        // while the destructor would swallow it.
        output.close();
    });
    if (error) {
        m_launcher.SendEvent(context.currentProduct, types::EventName::KernelModuleBuildFailed,
                             {{AdditionalName::Reason, MessageText(Msg::AppKernelModuleBuildFailed)},
                              {AdditionalName::LogPath, buildLog.string()}});
    } else {
        Log("Kernel modules have built");
    }
}

}  // namespace qel::supervisor
