// The start command's run and its upgrade loop: one state handler a pass, each moving the install
// links on by a step, until one starts the product or hands over to another version's launcher.

#include "supervisor/start_command/start_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include <boost/algorithm/string/join.hpp>
#include <boost/filesystem/operations.hpp>

#include "localization/translator.h"
#include "qel_common/tools/exception_text/exception_text.h"
#include "supervisor/launcher/arguments.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/start_command";

using State = types::InstallState;
using types::AdditionalName;

}  // namespace

// Returns the message's id and its parameter in serialized form, not finished text. A null
// parameter gives a message with an empty parameter list.
std::string StartCommand::MessageText(Msg id, const std::string* parameter) {
    TrMessage message{id, {}};
    if (parameter != nullptr) {
        TrMessage::Param param;
        param.text = ozu::types::basic_string_t<char>(parameter->data(), parameter->size());
        message.params.push_back(std::move(param));
    }
    return Serialize(message);
}

void StartCommand::LogCaught(const std::exception_ptr& error) {
    Log(tools::ExceptionText(error));
}

int StartCommand::operator()() {
    LogBanner(m_arguments.CommandLine(), '=');
    Context context(ProductPaths(), m_launcher.GetPreviousProductPaths());
    // Settled first, because GetPackagesToRemove and the state handlers choose their way by the
    // mode.
    context.mode = m_launcher.GetInstallMode(context.currentPatch, context.previousPatch);
    context.isSystemd = IsSystemd();
    LogFormat("Mode: %1%", ToString(context.mode));
    m_launcher.SetupLocalization(context.currentPatch);
    LogFormat("Language: %1%", GetLanguage());
    context.currentService = m_launcher.CreateProductService(context.currentProduct);
    context.previousService = m_launcher.CreateProductService(context.previousProduct);
    // May be empty; ActivateCurrentVersion tests it before it restarts the agent.
    context.agentService = m_launcher.CreateAgentService(context.currentProduct);
    context.version = m_launcher.GetPatchVersion(context.currentPatch);
    LogFormat("Version: %1%", ToString(context.version));
    context.packagesToRemove = GetPackagesToRemove(context);
    LogFormat("Packages to remove: %1%", boost::algorithm::join(context.packagesToRemove, ", "));

    // Nothing of the run reaches the console from here on; the log stays on standard output and error.
    m_launcher.consoleOut.close();
    m_launcher.consoleErr.close();

    m_launcher.ReadIni(context.currentProduct.ProductIni(), context.productIni);
    // Read without a default, so a missing key throws here, before UpgradeLoop has changed any
    // state.
    context.packageType = context.productIni.get<std::string>("General.PackageType");
    LogFormat("Package type: %1%", context.packageType);
    Log("Starting product ...");
    return UpgradeLoop(context);
}

std::vector<std::string> StartCommand::GetPackagesToRemove(Context& context) {
    // In the other modes nothing is removed, and the empty list makes OnInstalled skip that step.
    if (context.mode != InstallMode::UpgradeWithRenaming)
        return {};
    PatchManifest manifest;
    m_launcher.ReadPatchManifest(context.previousPatch, manifest);
    std::vector<std::string> packages{manifest.PackageName};
    // Named only when its program is there: rpm -e refuses the whole list if one of the packages
    // is not installed.
    if (boost::filesystem::exists(context.previousPatch.Gui()))
        packages.push_back(manifest.GuiPackageName);
    return packages;
}

// Asks for the state anew on each pass, since the handlers change it. A handler that returns a
// result ends the run; std::nullopt leads to another pass. An upgrade that goes well passes
// PackageReconfigured, Upgrade and Start and ends in Installed, with a new launcher process taking
// over after Upgrade.
StartCommand::Result StartCommand::UpgradeLoop(Context& context) {
    for (;;) {
        context.state = m_launcher.GetCurrentUpgradeState();
        switch (context.state) {
            case State::Installed:
                return OnInstalled(context);
            case State::PackageReconfigured:
                if (const std::optional<Result> result = OnPackageReconfigured(context))
                    return *result;
                break;
            case State::Upgrade:
                // Does not return: the launcher is replaced, or the call exits or throws. The case
                // below is therefore entered only for state Start itself.
                OnUpgrade(context);
            case State::Start:
                if (const std::optional<Result> result = OnStart(context))
                    return *result;
                break;
            case State::StartFailed:
                // Like OnUpgrade this ends in another launcher, which finds RollingBack and enters
                // at the next case.
                OnStartFailed(context);
            case State::RollingBack:
                OnRollingBack(context);
                // The next pass finds RolledBack and starts the restored version.
                break;
            case State::RolledBack:
            case State::UpgradeWithRenaming:
                return StartProduct(context);
            default:
                QEL_SUPERVISOR_THROW(kSource, std::logic_error("Unexpected upgrade state"));
        }
    }
}

// The ordinary start, and also the whole of an upgrade with renaming, where two products with
// services of their own change places instead of two trees of one product.
StartCommand::Result StartCommand::OnInstalled(Context& context) {
    const bool renaming = context.mode == InstallMode::UpgradeWithRenaming;
    if (renaming) {
        Log("Prepare upgrade with renaming ...");
        // The new service is registered before the old one is taken out, so a failure in between
        // does not leave the machine without either at boot.
        context.currentService->Enable();
        context.previousService->Disable();
        // Must come before StartProduct, because both products use the same server socket and pid
        // file.
        context.previousService->Stop();
        Log("Upgrade with renaming prepared");
    }
    Result result = WdserverStarted;
    // The error is held back, not handled, so that the rollback can run first; it is thrown again
    // below.
    if (const std::exception_ptr startError = Caught([&] { result = StartProduct(context); })) {
        if (renaming) {
            SendPatchInstallError(context);
            // Caught separately, so that a failing rollback sends its own event and does not hide
            // the error that caused it.
            const std::exception_ptr rollbackError = Caught([&] {
                Log("Rolling back to previous product ...");
                context.previousService->Enable();
                context.currentService->Disable();
                context.previousService->Start();
                Log("Rolled back to previous product");
            });
            if (rollbackError)
                SendPatchRollbackError(context);
            else
                SendPatchRollbackCompleted(context);
        }
        std::rethrow_exception(startError);
    }
    // Reached only after a successful start, because until then the old product is needed for the
    // rollback.
    if (renaming && !context.packagesToRemove.empty()) {
        Log("Removing previous product ...");
        // Package type "deb" uses dpkg -P and every other value rpm -e. A failed removal is only
        // logged, since the new product already runs.
        std::vector<std::string> words = context.packageType == "deb" ? std::vector<std::string>{"dpkg", "-P"}
                                                                      : std::vector<std::string>{"rpm", "-e"};
        words.insert(words.end(), context.packagesToRemove.begin(), context.packagesToRemove.end());
        RunCmd(words, nullptr).LogFailure();
    }
    return result;
}

// Either starts the product with the upgrade put off, or prepares the switch and returns
// std::nullopt for the next pass. When it is put off the state stays PackageReconfigured, so the
// next start comes back here and tests the module again.
std::optional<StartCommand::Result> StartCommand::OnPackageReconfigured(Context& context) {
    if (!m_launcher.UseFanotify(context.productIni)) {
        if (tools::IsRedirfsModuleLoaded()) {
            // The old module stays in the kernel until the system restarts; the upgrade waits for that.
            Log("kernel module is loaded");
            Log("Upgrade stopped because UseFanotify=false and kernel module is loaded");
            Log("Operating system restart is required to continue upgrade procedure");
            return StartProduct(context);
        }
        Log("kernel module is not loaded");
    }
    StopBeforeSwitch(context);
    // Check throws before the state changes, so after a failed script the next run begins again at
    // this step.
    m_launcher.RunUninstallScript(context.currentPatch).Check();
    ChangeUpgradeState(context, State::Upgrade);
    return std::nullopt;
}

void StartCommand::OnUpgrade(Context& context) {
    // Recorded before the exec, because nothing after a successful exec runs and the new launcher
    // must find Start.
    ChangeUpgradeState(context, State::Start);
    ExecCurrentLauncherBinary(context);
}

std::optional<StartCommand::Result> StartCommand::OnStart(Context& context) {
    Result result = WdserverStarted;
    // Every step of the switch is inside, so a failure in any of them leads to StartFailed and
    // from there to the rollback.
    const std::exception_ptr error = Caught([&] {
        // The old product has to stop first: it still writes events and settings, which the next
        // two steps carry over.
        StopBeforeSwitch(context);
        m_launcher.CarryEvents(context.currentProduct.InstallPrevious(), context.currentPatch);
        CarryExportedSettings(context);
        ActivateCurrentVersion(context);
        result = StartProduct(context);
    });
    if (error) {
        ChangeUpgradeState(context, State::StartFailed);
        SendPatchInstallError(context);
        return std::nullopt;
    }
    // Recorded only once the server runs. A launcher that dies earlier leaves Start behind, and
    // the next run repeats the step.
    ChangeUpgradeState(context, State::Installed);
    return result;
}

void StartCommand::OnStartFailed(Context& context) {
    StopBeforeSwitch(context);
    // The failed version's own script undoes what its install did; its outcome changes nothing here.
    m_launcher.RunUninstallScript(context.currentPatch);
    ChangeUpgradeState(context, State::RollingBack);
    ExecCurrentLauncher(context);
}

void StartCommand::OnRollingBack(Context& context) {
    const std::exception_ptr error = Caught([&] {
        StopBeforeSwitch(context);
        // Events gathered while the failed version was in place would otherwise stay behind in its
        // tree.
        m_launcher.CarryEvents(context.currentProduct.InstallFailed(), context.currentPatch);
        ActivateCurrentVersion(context);
    });
    if (error) {
        SendPatchRollbackError(context);
        // The state is still RollingBack, so the next run tries the rollback again.
        std::rethrow_exception(error);
    }
    ChangeUpgradeState(context, State::RolledBack);
    SendPatchRollbackCompleted(context);
}

// The running product may belong to another tree than the current one, so the trees are tried in
// turn until StopProduct returns true. If none does, the caller goes on without an error.
void StartCommand::StopBeforeSwitch(Context& context) {
    const ProductPaths& product = context.currentProduct;
    for (const PatchPaths& tree :
         {context.currentPatch, product.InstallPrevious(), product.InstallFailed()}) {
        if (m_launcher.StopProduct(product, tree))
            return;
    }
}

void StartCommand::CarryExportedSettings(Context& context) {
    // The old version writes its settings once more as it stops, after the install took a copy.
    const Path exported = context.currentProduct.InstallPrevious().ExportedSettings();
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // absent and nothing is copied.
    boost::system::error_code error;
    if (boost::filesystem::exists(exported, error))
        m_launcher.CopyFileOverwrite(exported, context.currentPatch.ExportedSettings());
}

// The state left behind is the one UpgradeLoop read at the start of the pass, and it is not
// updated here. A handler may therefore make only one change in a pass.
void StartCommand::ChangeUpgradeState(Context& context, UpgradeState to) {
    m_launcher.SetUpgradeState(context.currentProduct, context.state, to, Path());
}

// Shared by upgrade and rollback. It leaves the module files removed; StartProduct builds them
// again if they are needed.
void StartCommand::ActivateCurrentVersion(Context& context) {
    // Modules built for another version must be built again for this one.
    m_launcher.RemoveKernelModules(context.currentProduct);
    m_launcher.RunInstallScript(context.currentPatch);
    if (context.agentService)
        RestartAgent(context);
    UpdateSystemdUnit(context);
}

void StartCommand::RestartAgent(Context& context) {
    // The returned error is dropped on purpose of the flow: a failing agent must not turn the
    // switch into a failure.
    Caught([&] { context.agentService->Restart(); });
}

void StartCommand::UpdateSystemdUnit(Context& context) {
    if (!context.isSystemd)
        return;
    m_launcher.CopyFileOverwrite(context.currentPatch.ProductUnit(),
                                 context.currentProduct.SystemdProductUnit());
    // systemd keeps using the unit it has loaded until it is told to read the files again.
    m_launcher.ReloadSystemdUnits();
}

void StartCommand::SendPatchInstallError(Context& context) {
    std::vector<ProductPaths> products{context.currentProduct};
    // With renaming the old product gets the event too, because OnInstalled goes back to it after
    // this failure.
    if (context.mode == InstallMode::UpgradeWithRenaming)
        products.push_back(context.previousProduct);
    m_launcher.SendEvents(products, types::EventName::PatchInstallError,
                          {{AdditionalName::PatchVersion, ToString(context.version)},
                           {AdditionalName::Reason, MessageText(Msg::AppPatchInstallError)}});
}

void StartCommand::SendPatchRollbackCompleted(Context& context) {
    // Read from the failed tree, because context.version belongs to the version now restored.
    const Version failed = m_launcher.GetPatchVersion(context.currentProduct.InstallFailed());
    m_launcher.SendEvent(context.currentProduct, types::EventName::PatchRollbackCompleted,
                         {{AdditionalName::PatchVersion, ToString(failed)}});
}

void StartCommand::SendPatchRollbackError(Context& context) {
    m_launcher.SendEvent(context.currentProduct, types::EventName::PatchRollbackError,
                         {{AdditionalName::PatchVersion, ToString(context.version)},
                          {AdditionalName::Reason, MessageText(Msg::AppPatchRollbackError)}});
}

void StartCommand::ExecLauncher(Path path) {
    // Resolves the install link, so the new process runs under its real version directory even if
    // the link moves later. Throws when the file does not exist.
    path = boost::filesystem::canonical(path);
    LogFormat("Executing launcher %1% ...", path);
    // Its own path as its only argument: the new launcher runs its default command, this one, with
    // standard output and error still on the launcher log.
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    errno = 0;
    ::execv(path.c_str(), arguments);
    const int error = errno;
    // execv returns only when it has failed; without an error number there is nothing to report,
    // and the process ends with status 1.
    if (error == 0)
        std::exit(1);
    QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can't exec %1%", path)));
}

void StartCommand::ExecCurrentLauncher(Context& context) {
    const Path binary = context.currentPatch.LauncherBinary();
    // The version gone back to may have only the script, so the script stands in when there is no
    // binary.
    ExecLauncher(boost::filesystem::exists(binary) ? binary : context.currentPatch.LauncherScript());
}

void StartCommand::ExecCurrentLauncherBinary(Context& context) {
    ExecLauncher(context.currentPatch.LauncherBinary());
}

}  // namespace qel::supervisor
