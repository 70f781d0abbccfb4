// The install command's run: the steps in their order, the ones that copy the package's data and
// register the service, and the report at the end. The steps that carry configuration and settings
// across are in install_settings.cpp.

#include "supervisor/install_command/install_command.h"

#include <regex>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "localization/tr_format.h"
#include "qel_common/types/enum_names.h"
#include "supervisor/launcher/arguments.h"
#include "supervisor/launcher/console.h"
#include "supervisor/utils/log.h"
#include "version/product_version.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/install_command";

using State = types::InstallState;
using types::AdditionalName;

// Below this version a version's data cannot be shared with the next one. No version of this
// product lies below it.
const Version kMarginVersion{0, 0, 0, 0};

// The version tree's folder is named after the text, so it must be one plain name.
bool IsInstallDate(const std::string& text) {
    // The whole text has to match: "2024-05-01" passes, while "a/b" and the empty text fail. The
    // expression is compiled once, at the first call.
    static const std::regex kDate("[A-Za-z0-9._-]{1,64}");
    return std::regex_match(text, kDate);
}

// Resolves symbolic links to the real folder and throws when the path does not exist, so a package
// that lacks an expected folder stops the installation here.
Path Canonical(const Path& path) {
    return boost::filesystem::canonical(path);
}

}  // namespace

bool IsMarginUpgrade(const Version& next, const Version& installed) {
    return next.major == kMarginVersion.major && next.minor == kMarginVersion.minor &&
           installed < kMarginVersion;
}

// Members are initialised in the order the struct declares them, and later ones read earlier ones:
// newPatch needs installDate and currentProduct, and mode needs both link-rooted trees. The
// parameters have been moved from by then, so the initialisers use the members. Keep the
// declaration order when adding a field.
InstallCommand::Context::Context(std::string date, ProductPaths current, ProductPaths previous,
                                 const Launcher& launcher)
    : installDate(std::move(date)),
      currentProduct(std::move(current)),
      previousProduct(std::move(previous)),
      newPatch(currentProduct.VersionedPatch(installDate)),
      currentPatch(currentProduct.InstallCurrent()),
      previousPatch(previousProduct.InstallCurrent()),
      mode(launcher.GetInstallMode(currentPatch, previousPatch)),
      isSystemd(IsSystemd()) {}

// The bare `throw` passes on the original exception object, so the caller still sees the type and
// text of the step that failed.
void InstallCommand::operator()() {
    try {
        Run();
    } catch (const std::exception&) {
        PrintError(m_launcher, TranslationInnards::Tr(Msg::AppInstallFailed, 0));
        throw;
    }
}

void InstallCommand::Run() {
    LogBanner(m_arguments.CommandLine(), '=');
    // A missing --install value becomes the empty text, which the check below refuses before
    // anything on disk is touched.
    const std::string installDate = m_arguments.Install().value_or("");
    if (!IsInstallDate(installDate)) {
        QEL_SUPERVISOR_THROW(
            kSource,
            std::invalid_argument(Format("Wrong install date '%1%': 1 to 64 letters, digits, '.', '_' or '-' "
                                         "expected",
                                         installDate)));
    }
    // The mode is worked out from the install links before any step changes them; PrepareNewTree
    // may still replace it.
    Context context(installDate, ProductPaths(), m_launcher.GetPreviousProductPaths(), m_launcher);
    LogFormat("Mode: %1%", ToString(context.mode));
    // A link that leads nowhere reads as no installation, but the state it stands for stays, and the
    // new tree could be linked nowhere.
    if (context.mode == InstallMode::Install && boost::filesystem::is_symlink(context.currentPatch.Root())) {
        QEL_SUPERVISOR_THROW(
            kSource, std::runtime_error(Format("%1% leads to no version tree", context.currentPatch.Root())));
    }
    // Taken once, before the steps change anything. InstallEvents uses it to decide on the
    // checkpoint and ReportResult to decide whether a restart is announced.
    context.isRunning = m_launcher.IsPatchRunning(context.currentProduct, context.currentPatch, nullptr);
    LogFormat("Is running: %1%", context.isRunning);
    if (context.mode == InstallMode::UpgradeWithoutRenaming) {
        // A missing boot service file is the sign that the product was uninstalled while its trees
        // were kept. The flag makes the install script and InstallService run in an upgrade that
        // would otherwise skip both.
        const Path service = context.isSystemd ? context.currentProduct.SystemdProductUnit()
                                               : context.currentProduct.InitScript();
        context.isUninstalled = !boost::filesystem::exists(service);
        LogFormat("Is uninstalled: %1%", context.isUninstalled);
    }

    // Has to come first: it clears a leftover tree out of the way of the copy, and it may turn the
    // mode into Install, which the steps below read.
    PrepareNewTree(context);
    CopyPackageTree(context);
    UpdateSelinuxPolicy(context);
    // The localisation, the product name and the new version are all taken from the new tree, so
    // these calls have to follow the copy.
    m_launcher.SetupLocalization(context.newPatch);
    context.language = GetLanguage();
    LogFormat("Language: %1%", context.language);
    context.productName = m_launcher.GetProductName(context.newPatch, context.language);
    LogFormat("Product name: %1%", context.productName);
    context.currentService = m_launcher.CreateProductService(context.currentProduct);
    context.previousService = m_launcher.CreateProductService(context.previousProduct);
    context.newVersion = m_launcher.GetPatchVersion(context.newPatch);
    LogFormat("Installing version: %1%", ToString(context.newVersion));
    // On a fresh installation installedVersion stays empty and isMarginUpgrade stays false.
    if (context.mode != InstallMode::Install) {
        context.installedVersion = m_launcher.GetPatchVersion(context.currentPatch);
        LogFormat("Installed version: %1%", ToString(*context.installedVersion));
        context.isMarginUpgrade = IsMarginUpgrade(context.newVersion, *context.installedVersion);
    }
    LogFormat("Is margin upgrade: %1%", context.isMarginUpgrade);
    context.restartCommand = context.currentService->RestartCommand();

    SendInstallEvent(context, EventName::PatchInstallStarted, {{AdditionalName::FileName, ""}});
    CreateGroups(context);
    // An ordinary upgrade without renaming skips the script; a fresh installation, an upgrade with
    // renaming and a return after an uninstall run it.
    if (context.mode != InstallMode::UpgradeWithoutRenaming || context.isUninstalled)
        m_launcher.RunInstallScript(context.newPatch);
    // The order of the data steps matters. InstallCommon creates the folder that InstallUpdates
    // copies into, and InstallConfig prepares the product ini file that InstallPcid reads again
    // and rewrites.
    InstallStorage(context);
    InstallCommon(context);
    InstallUpdates(context);
    InstallConfig(context);
    InstallPcid(context);
    InstallAgreements(context);
    InstallSettings(context);
    InstallEvents(context);
    InstallVersionSpecifics(context);
    SavePreviousLogs(context);
    m_launcher.RemoveKernelModules(context.currentProduct);
    InstallService(context);
    WriteInstallDate(context);
    // The tree is recorded in the upgrade state after its data and settings are in place, so a run
    // that fails earlier leaves no new record pointing at a half-filled tree. PrepareNewTree
    // relies on this when it treats a linked tree in state Installed as complete.
    UpdateUpgradeState(context);
    RegisterService(context);
    InstallUpgradeConfig(context);
    ReportResult(context);
    if (context.mode == InstallMode::Install)
        ReloadConnector();
}

void InstallCommand::PrepareNewTree(Context& context) {
    const Path root = context.newPatch.Root();
    boost::system::error_code error;
    // symlink_status looks at the entry itself, so even a link that leads nowhere counts as
    // something left behind at this path.
    if (!boost::filesystem::exists(boost::filesystem::symlink_status(root, error)))
        return;
    // The install links hold a bare folder name, as UpdateUpgradeState passes it, so the
    // comparison is with root's last component, "<version>_<date>", and not with the full path. A
    // link that is missing or cannot be read gives an empty path, which matches no tree.
    const auto linkedAs = [&](const PatchPaths& link) {
        boost::system::error_code unread;
        return boost::filesystem::read_symlink(link.Root(), unread) == root.filename();
    };
    const UpgradeState state = tools::GetInstallState();
    const ProductPaths& product = context.currentProduct;
    if (linkedAs(product.InstallCurrent()) && state == State::Installed) {
        // A fresh installation was stopped after it had linked its tree.
        LogFormat("Version tree %1% is installed: finishing its installation", root);
        // From here on the steps treat the run as a fresh installation, whatever mode the
        // constructor derived from the link that already exists.
        context.mode = InstallMode::Install;
        context.isTreeInstalled = true;
        return;
    }
    // A prepared or rejected tree may be made anew while it waits; one an upgrade is moving through may not.
    const bool waiting = state == State::PackageReconfigured || state == State::RolledBack;
    // A tree linked as install-upgrade is made anew in state PackageReconfigured or RolledBack and
    // refused in any other. A tree linked as install-current or install-previous is refused in
    // every state that gets this far, because deleting it would take away a version that is in use
    // or kept to return to.
    if (linkedAs(product.InstallCurrent()) || linkedAs(product.InstallPrevious()) ||
        ((linkedAs(product.InstallUpgrade()) || linkedAs(product.InstallFailed())) && !waiting)) {
        QEL_SUPERVISOR_THROW(kSource,
                             std::runtime_error(Format("%1% is in use while the upgrade state is %2%: "
                                                       "start the product to finish its upgrade first",
                                                       root, types::ToString(state))));
    }
    // Nothing runs from it: a tree an interrupted run left half made, or one prepared or rejected before.
    LogFormat("Version tree %1% is left from an earlier run: making it anew", root);
    boost::filesystem::remove_all(root);
    LogFormat("Directory %1% deleted", root);
}

// Hard links need the package folder and the new tree on one file system. They also share the
// file's content: writing into a linked file in place changes the package's copy too, while
// replacing the file does not. With -T an existing root would be merged into, which is why
// PrepareNewTree removes a leftover one first.
void InstallCommand::CopyPackageTree(Context& context) {
    if (context.isTreeInstalled)
        return;
    // A replica of hard links: no file's content is copied, and links of the package stay links.
    RunCmd("cp", "-rplvPT", context.currentProduct.PackageDir(), context.newPatch.Root()).Check();
}

// The script is taken from the current product but is given the root of the new tree. A fresh
// installation skips this step.
void InstallCommand::UpdateSelinuxPolicy(Context& context) {
    if (context.mode == InstallMode::Install)
        return;
    Log("Updating SELinux policy ...");
    RunCmd(context.currentProduct.SelinuxScript(), context.newPatch.Root()).Check();
}

void InstallCommand::SendInstallEvent(Context& context, EventName event,
                                      const AdditionalEventFields& fields) {
    // In an upgrade with renaming the replaced product is told as well, since its service may be
    // the one still running.
    std::vector<ProductPaths> products{context.currentProduct};
    if (context.mode == InstallMode::UpgradeWithRenaming)
        products.push_back(context.previousProduct);
    m_launcher.SendEvents(products, event, fields);
}

void InstallCommand::CreateGroups(Context&) {
    // With -f, groupadd succeeds when the group exists already, so repeating the installation does
    // no harm; -r makes a system group.
    const Path program = ResolvePath("groupadd");
    for (const std::string& group : m_launcher.GetProductGroups())
        RunCmd(program, "-rf", group).Check();
}

void InstallCommand::InstallStorage(Context& context) {
    Log("Installing storage ...");
    // The link is resolved so that cp receives the real folder, which it places inside the private
    // folder under its own name.
    const Path source = Canonical(context.newPatch.InitStorageDir());
    // cp would make the folder itself of the storage where the private folder is missing.
    boost::filesystem::create_directories(context.newPatch.PrivateDir());
    m_launcher.CopyTreeNoClobber(source, context.newPatch.PrivateDir());
}

// The copy is aimed at the data folder and not at the common folder, because cp places the source
// folder itself inside an existing target; aimed at the common folder it would nest one in the
// other.
void InstallCommand::InstallCommon(Context& context) {
    Log("Installing common ...");
    boost::filesystem::create_directories(context.currentProduct.CommonDir());
    if (context.mode == InstallMode::UpgradeWithRenaming)
        m_launcher.CopyTreeNoClobber(Canonical(context.previousProduct.CommonDir()),
                                     context.currentProduct.DataDir());
}

void InstallCommand::InstallUpdates(Context& context) {
    Log("Installing updates ...");
    m_launcher.CopyTreeNoClobber(Canonical(context.newPatch.InitUpdatesDir()),
                                 context.currentProduct.CommonDir());
}

// Lays down the package's initial agreements except in an upgrade with renaming, reads the file,
// and on an upgrade applies the consent given on the command line. Reading clears the changed
// flag, so the check at the end sees just what this step added, and a repeated run with the same
// consent does not rewrite the file.
void InstallCommand::InstallAgreements(Context& context) {
    Log("Installing agreements ...");
    const Path file = context.currentProduct.AgreementsIni();
    if (context.mode != InstallMode::UpgradeWithRenaming)
        m_launcher.CopyNoClobber(context.newPatch.InitAgreementsIni(), file);
    m_launcher.ReadIni(file, context.agreements);
    if (context.mode != InstallMode::Install) {
        // The option has three states. --ixa-on adds the statement and writes "1" to the marker,
        // --ixa-off writes "0" and leaves the accepted identifiers as they are, and with neither
        // given no marker is written.
        if (const std::optional<bool> consent = m_arguments.Ixa()) {
            if (*consent)
                context.agreements.AddIxaaId(kIxaStatementId);
            m_launcher.WriteTextFile(context.newPatch.IxaConsentMarker(), *consent ? "1" : "0");
        }
    }
    if (context.agreements.Changed())
        m_launcher.WriteIni(file, context.agreements);
}

void InstallCommand::InstallEvents(Context& context) {
    Log("Installing events ...");
    if (context.mode == InstallMode::Install)
        return;
    // In an upgrade with renaming the database comes from the other product's tree, otherwise from
    // the tree that install-current leads to.
    const PatchPaths& old =
        context.mode == InstallMode::UpgradeWithRenaming ? context.previousPatch : context.currentPatch;
    const Path oldEvents = old.EventsDb();
    boost::system::error_code error;
    // A path that cannot be examined is treated like a missing database: there is nothing to carry
    // over and the installation goes on.
    if (!boost::filesystem::exists(oldEvents, error))
        return;
    // What a service killed before the upgrade left in the log goes into the file the trees share; the
    // log of a running service is its own to write in at its stop (and the next start's, after a kill).
    if (!context.isRunning)
        m_launcher.CheckpointEvents(oldEvents);
    const Path newEvents = context.newPatch.EventsDb();
    // Across the margin the new tree gets a copy of its own, so the old version's file stays in
    // its old form. Otherwise both trees name one file, and events written through either are seen
    // through both.
    if (context.mode == InstallMode::UpgradeWithoutRenaming && context.isMarginUpgrade)
        m_launcher.CopyNoClobber(oldEvents, newEvents);
    else
        m_launcher.CreateHardlink(newEvents, oldEvents);
}

void InstallCommand::InstallVersionSpecifics(Context& context) {
    if (context.mode != InstallMode::UpgradeWithoutRenaming)
        return;
    Log("Installing version specifics ...");
    // The link's target is a bare file name, so it resolves inside the new tree's own folder and
    // does not depend on the path to it.
    if (context.isMarginUpgrade)
        m_launcher.CreateSymlink(context.newPatch.LauncherScript(),
                                 context.newPatch.LauncherBinary().filename());
}

void InstallCommand::SavePreviousLogs(Context& context) {
    Log("Saving previous logs ...");
    if (context.mode != InstallMode::UpgradeWithRenaming)
        return;
    const Path old = context.previousProduct.LauncherLog();
    if (!boost::filesystem::exists(old))
        return;
    // The old log keeps its file name in the new product's log folder. Being a hard link, it
    // survives the removal of the original name, and a link kept by an earlier run is left alone.
    const Path kept = context.currentProduct.LauncherLog().parent_path() / old.filename();
    if (!boost::filesystem::exists(kept))
        m_launcher.CreateHardlink(kept, old);
}

void InstallCommand::InstallService(Context& context) {
    Log("Installing service ...");
    // An upgrade without renaming keeps the boot service that is already there, unless an
    // uninstall has removed it.
    if (context.mode == InstallMode::UpgradeWithoutRenaming && !context.isUninstalled)
        return;
    if (context.isSystemd) {
        m_launcher.CopyFileOverwrite(context.newPatch.ProductUnit(),
                                     context.currentProduct.SystemdProductUnit());
        // systemd works from the units it has loaded, so it has to read them again before
        // RegisterService enables the new one.
        m_launcher.ReloadSystemdUnits();
    } else {
        // Through install-current, so that it always runs the current tree's script.
        m_launcher.RecreateSymlink(context.currentProduct.InitScript(), context.currentPatch.InitScript());
    }
}

void InstallCommand::WriteInstallDate(Context& context) {
    // An upgrade writes its date into its own tree, so the shared file keeps the date of the first
    // installation.
    const Path file = context.mode == InstallMode::Install ? context.currentProduct.InstallDateFile()
                                                           : context.newPatch.UpgradeDateFile();
    m_launcher.WriteTextFile(file, context.installDate);
}

// An upgrade without renaming ends in PackageReconfigured, leaving the switch to the next start.
// The other two modes have no earlier version under this product's links to fall back on and go
// straight to Installed.
void InstallCommand::UpdateUpgradeState(Context& context) {
    const Path target = context.newPatch.Root().filename();
    const UpgradeState from = m_launcher.GetCurrentUpgradeState();
    const UpgradeState to =
        context.mode == InstallMode::UpgradeWithoutRenaming ? State::PackageReconfigured : State::Installed;
    m_launcher.SetUpgradeState(context.currentProduct, from, to, target);
}

// The new service is enabled first: if that throws, the replaced product's service is still
// registered.
void InstallCommand::RegisterService(Context& context) {
    context.currentService->Enable();
    if (context.mode == InstallMode::UpgradeWithRenaming)
        context.previousService->Disable();
}

// Leaves the new version and its restart command in the replaced product's upgrade ini file, then
// removes that product's pending and failed upgrade trees together with their links.
void InstallCommand::InstallUpgradeConfig(Context& context) {
    if (context.mode != InstallMode::UpgradeWithRenaming)
        return;
    Log("Installing upgrade config ...");
    boost::property_tree::ptree upgrade;
    upgrade.put("Version", ToString(context.newVersion));
    upgrade.put("RestartCommand", context.restartCommand);
    m_launcher.WriteIni(context.previousProduct.UpgradeIni(), upgrade);
    m_launcher.RemoveLinkAndTarget(context.previousProduct.InstallFailed().Root());
    m_launcher.RemoveLinkAndTarget(context.previousProduct.InstallUpgrade().Root());
}

void InstallCommand::ReportResult(Context& context) {
    SendInstallEvent(context, EventName::PatchInstalled, {{AdditionalName::FileName, ""}});
    // A fresh installation ends with the request to run the setup script; the restart and reboot
    // notices below concern upgrades.
    if (context.mode == InstallMode::Install) {
        PrintBlank(m_launcher);
        Print(m_launcher, TrFormat(Msg::AppConfigurationRequired, 0, context.productName));
        PrintBlank(m_launcher);
        PrintBold(m_launcher,
                  TrFormat(Msg::AppRunConfigureScript, 0, context.currentProduct.SetupScript().string()));
        PrintBlank(m_launcher);
        return;
    }
    PrintBlank(m_launcher);
    Print(m_launcher, TrFormat(Msg::AppUpdateInstalled, 0, context.productName, version::kText));
    PrintBlank(m_launcher);
    // The reboot notice takes precedence over the restart notice. With fanotify in use, a restart
    // is announced for a renamed or a running product; an upgrade of a stopped one without
    // renaming prints neither. The ini tree read here was filled by InstallConfig.
    if (!m_launcher.UseFanotify(context.productIni)) {
        SendInstallEvent(context, EventName::OSRebootRequired, {{AdditionalName::FileName, ""}});
        PrintBlank(m_launcher);
        PrintBold(m_launcher, TranslationInnards::Tr(Msg::AppInfoUpdateInstalledNeedReboot, 0));
        PrintBlank(m_launcher);
    } else if (context.mode == InstallMode::UpgradeWithRenaming || context.isRunning) {
        SendInstallEvent(context, EventName::ProgramRestartRequired,
                         {{AdditionalName::RestartCommand, context.restartCommand}});
        PrintBlank(m_launcher);
        PrintBold(m_launcher, TrFormat(Msg::AppInfoUpdateInstalledNeedRestart2, 0, context.restartCommand));
        PrintBlank(m_launcher);
    }
}

}  // namespace qel::supervisor
