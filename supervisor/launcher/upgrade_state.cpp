// The upgrade states and the operations on links, copies and a tree's scripts that move between them.
// The state is nothing but the install links of the data directory: each move changes links only,
// except that accepting or replacing a tried version deletes the tree that no link needs any more.

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "qel_common/types/enum_names.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/launcher";

using State = types::InstallState;

// One move of the upgrade: the links it changes, in order.
struct Transition {
    // The pair is the row's key, and each pair stands in the table once, so the order of the rows
    // has no effect.
    UpgradeState from;
    UpgradeState to;
    // A plain function pointer, which a lambda without captures converts to, so the table can be
    // constexpr. Rows that make no link to a new tree ignore the target.
    void (*apply)(const Launcher& launcher, const ProductPaths& paths, const Path& target);
};

// The root path is used as the link itself, so callers change the link and not the tree behind it.
Path Link(const PatchPaths& tree) {
    return tree.Root();
}

// The file system's copy, or, where the kernel refuses to copy between two file systems (a unit file
// from a version tree into the system's unit folder), a copy through streams with the source's mode.
void CopyRegularFile(const Path& source, const Path& destination, boost::filesystem::copy_options options) {
    boost::system::error_code error;
    boost::filesystem::copy_file(source, destination, options, error);
    if (error == boost::system::errc::cross_device_link) {
        std::ifstream in(source.string(), std::ios::binary);
        std::ofstream out(destination.string(), std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        // Closing before the check lets a failed final flush show in the stream's state.
        out.close();
        // Cleared so that a successful fallback does not end in the throw below with the old
        // cross-device error.
        error.clear();
        if (!in || !out)
            error = boost::system::errc::make_error_code(boost::system::errc::io_error);
        else
            boost::filesystem::permissions(destination, boost::filesystem::status(source).permissions(),
                                           error);
    }
    // Both ways of copying report here, so a failure reaches the caller as one exception type
    // naming both paths.
    if (error)
        QEL_SUPERVISOR_THROW(kSource,
                             boost::filesystem::filesystem_error("copy_file", source, destination, error));
}

// Example with current -> A and a new tree B: preparing sets upgrade -> B, Upgrade adds previous
// -> A, and Start moves upgrade over current, giving current -> B. Acceptance then deletes
// previous and A. Failure instead adds failed -> B, moves previous back so that current -> A, and
// RolledBack adds upgrade -> B beside failed.
constexpr std::array kTransitions = {
    Transition{State::NotInstalled, State::Installed,
               [](const Launcher& launcher, const ProductPaths& paths, const Path& target) {
                   launcher.CreateSymlink(Link(paths.InstallCurrent()), target);
               }},
    Transition{State::Installed, State::PackageReconfigured,
               [](const Launcher& launcher, const ProductPaths& paths, const Path& target) {
                   // Creating a symlink fails on an existing name, so a leftover link has to go
                   // first. The tree it led to stays.
                   launcher.RemoveFile(Link(paths.InstallUpgrade()));
                   launcher.CreateSymlink(Link(paths.InstallUpgrade()), target);
               }},
    Transition{State::PackageReconfigured, State::Upgrade,
               [](const Launcher& launcher, const ProductPaths& paths, const Path&) {
                   // Copied, not moved, so that current still leads to the old tree until the next
                   // move replaces it.
                   launcher.CopySymlink(Link(paths.InstallCurrent()), Link(paths.InstallPrevious()));
               }},
    Transition{State::Upgrade, State::Start,
               [](const Launcher& launcher, const ProductPaths& paths, const Path&) {
                   // The rename replaces current in one step, so there is no moment without it,
                   // and it also uses up the upgrade link.
                   launcher.MoveSymlink(Link(paths.InstallUpgrade()), Link(paths.InstallCurrent()));
               }},
    Transition{State::Start, State::Installed,
               [](const Launcher& launcher, const ProductPaths& paths, const Path&) {
                   launcher.RemoveLinkAndTarget(Link(paths.InstallPrevious()));
               }},
    Transition{State::Start, State::StartFailed,
               [](const Launcher& launcher, const ProductPaths& paths, const Path&) {
                   // Records the failed tree before the rollback turns current away from it.
                   launcher.CopySymlink(Link(paths.InstallCurrent()), Link(paths.InstallFailed()));
               }},
    Transition{State::StartFailed, State::RollingBack,
               [](const Launcher& launcher, const ProductPaths& paths, const Path&) {
                   launcher.MoveSymlink(Link(paths.InstallPrevious()), Link(paths.InstallCurrent()));
               }},
    Transition{State::RollingBack, State::RolledBack,
               [](const Launcher& launcher, const ProductPaths& paths, const Path&) {
                   launcher.CopySymlink(Link(paths.InstallFailed()), Link(paths.InstallUpgrade()));
               }},
    // A newer package before the prepared one was tried: the newer one is prepared instead.
    Transition{State::PackageReconfigured, State::PackageReconfigured,
               [](const Launcher& launcher, const ProductPaths& paths, const Path& target) {
                   const Path link = Link(paths.InstallUpgrade());
                   boost::system::error_code error;
                   // The stored link text is compared, so the target must be spelled as when the
                   // link was made. Equal means this tree is already prepared, and going on would
                   // delete it.
                   if (boost::filesystem::read_symlink(link, error) == target)
                       return;
                   launcher.RemoveLinkAndTarget(link);
                   launcher.CreateSymlink(link, target);
               }},
    Transition{State::RolledBack, State::PackageReconfigured,
               [](const Launcher& launcher, const ProductPaths& paths, const Path& target) {
                   // The rejected tree goes, unless it is the one now prepared anew under its name.
                   const Path failed = Link(paths.InstallFailed());
                   boost::system::error_code error;
                   if (boost::filesystem::read_symlink(failed, error) == target)
                       launcher.RemoveFile(failed);
                   else
                       launcher.RemoveLinkAndTarget(failed);
                   // After a rollback this link leads to the same tree as failed, which is dealt
                   // with above, so only the link is removed.
                   launcher.RemoveFile(Link(paths.InstallUpgrade()));
                   launcher.CreateSymlink(Link(paths.InstallUpgrade()), target);
               }},
};

}  // namespace

// Finds the row for the pair and runs it. The caller vouches for the starting state, which is not
// compared with the links here. An exception from a step passes through and leaves the earlier
// steps done.
void Launcher::SetUpgradeState(const ProductPaths& paths, UpgradeState from, UpgradeState to,
                               const Path& target) {
    const auto transition =
        std::find_if(kTransitions.begin(), kTransitions.end(),
                     [&](const Transition& row) { return row.from == from && row.to == to; });
    // Installed to Installed has no row and does nothing, while PackageReconfigured to itself has
    // one and must run.
    if (from == to && transition == kTransitions.end())
        return;
    const std::string fromName = types::ToString(from);
    const std::string toName = types::ToString(to);
    LogFormat("Changing upgrade state %1% -> %2% ...", fromName, toName);
    if (transition != kTransitions.end()) {
        transition->apply(*this, paths, target);
        LogFormat("Upgrade state changed %1% -> %2%", fromName, toName);
        return;
    }
    // A pair without a row, such as Installed to Start, is refused before any link is touched.
    QEL_SUPERVISOR_THROW(kSource, std::logic_error(Format("Unexpected upgrade state transition %1% -> %2%",
                                                          fromName, toName)));
}

UpgradeState Launcher::GetCurrentUpgradeState() const {
    const UpgradeState state = tools::GetInstallState();
    LogFormat("Current upgrade state: %1%", types::ToString(state));
    return state;
}

void Launcher::CreateSymlink(const Path& link, const Path& target) const {
    boost::filesystem::create_symlink(target, link);
    LogFormat("Symlink created %1% -> %2%", link, target);
}

// Between the two calls the link does not exist, unlike with the rename in MoveSymlink.
void Launcher::RecreateSymlink(const Path& link, const Path& target) const {
    RemoveFile(link);
    CreateSymlink(link, target);
}

// Both names then share one file, so a write through either shows in both. They must lie on the
// same file system.
void Launcher::CreateHardlink(const Path& link, const Path& target) const {
    boost::filesystem::create_hard_link(target, link);
    LogFormat("Hardlink created %1% -> %2%", link, target);
}

// Copies the link's text, not what it leads to, so a relative target is resolved from the new
// link's folder.
void Launcher::CopySymlink(const Path& source, const Path& destination) const {
    boost::filesystem::copy_symlink(source, destination);
    LogFormat("Symlink copied %1% -> %2%", source, destination);
}

void Launcher::MoveSymlink(const Path& source, const Path& destination) const {
    boost::filesystem::rename(source, destination);
    LogFormat("Symlink moved %1% -> %2%", source, destination);
}

void Launcher::RemoveLinkAndTarget(const Path& link) const {
    boost::system::error_code error;
    // Resolved before the link goes, since the tree could not be found afterwards. A missing or
    // dangling link gives an error, and then no tree is deleted.
    const Path tree = boost::filesystem::canonical(link, boost::filesystem::current_path(), error);
    RemoveFile(link);
    if (error)
        return;

    // Only a version tree goes: a folder directly below the folder of the link, which is the data
    // directory. A link that was made to lead elsewhere takes nothing with it.
    boost::system::error_code folderError;
    // Both sides are canonical, so a data directory reached through a symlink still compares
    // equal. Making the link absolute first gives a bare file name a parent folder.
    const Path folder =
        boost::filesystem::canonical(boost::filesystem::absolute(link).parent_path(), folderError);
    if (folderError) {
        LogFormat("Can't remove %1%. Reason: %2%", tree, folderError.message());
        return;
    }
    // With the link in /d, a tree /d/v2 has the parent /d and is deleted, while /d/a/v2 or /usr is
    // only logged and kept.
    if (tree.parent_path() != folder || !boost::filesystem::is_directory(tree, error)) {
        LogFormat("Can't remove %1%. Reason: %2%", tree, Format("it is not a version tree in %1%", folder));
        return;
    }
    // A failure is only logged: the link is already gone, so the state has changed even if part of
    // the tree remains.
    boost::filesystem::remove_all(tree, error);
    if (error)
        LogFormat("Can't remove %1%. Reason: %2%", tree, error.message());
    else
        LogFormat("Directory %1% deleted", tree);
}

// An existing destination is an error here, CopyFileOverwrite replaces it, and CopyNoClobber keeps
// it.
void Launcher::CopyFile(const Path& source, const Path& destination) const {
    CopyRegularFile(source, destination, boost::filesystem::copy_options::none);
    LogFormat("File %1% copied to %2%", source, destination);
}

void Launcher::CopyFileOverwrite(const Path& source, const Path& destination) const {
    CopyRegularFile(source, destination, boost::filesystem::copy_options::overwrite_existing);
    LogFormat("File %1% copied to %2%", source, destination);
}

void Launcher::CopyNoClobber(const Path& source, const Path& destination) const {
    RunCmd("cp", "-npv", source, destination).Check();
}

// If the destination is an existing folder, cp puts the source inside it under its own name.
void Launcher::CopyTreeNoClobber(const Path& source, const Path& destination) const {
    RunCmd("cp", "-nprv", source, destination).Check();
}

void Launcher::RunInstallScript(const PatchPaths& version) const {
    RunCmd(version.InstallScript(), version.InstallLog()).Check();
}

// Unlike RunInstallScript, this hands the result back unchecked, so the caller must decide what a
// failure means. Both scripts use the version's install log.
CmdResult Launcher::RunUninstallScript(const PatchPaths& version) const {
    return RunCmd(version.UninstallScript(), version.InstallLog());
}

// Builds the paths without looking whether the files exist. RemoveKernelModules deletes exactly
// this list, so a module added here is also removed there.
std::vector<Path> Launcher::GetKernelModuleFiles(const ProductPaths& paths) const {
    const Path folder = paths.KernelModules();
    return {folder / "quv4fs_oas.ko", folder / "redirfs.ko"};
}

void Launcher::RemoveKernelModules(const ProductPaths& paths) const {
    for (const Path& file : GetKernelModuleFiles(paths))
        RemoveFile(file);
}

}  // namespace qel::supervisor
