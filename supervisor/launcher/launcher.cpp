/*
 * Prepares the process for a command: the constructor saves the console and turns standard output
 * and error over to the log, and the remaining methods set the language and create the service
 * objects. The console has to be duplicated before descriptors 1 and 2 are redirected, or it would
 * be lost. After that, text for the user goes through consoleOut and consoleErr, while what is
 * written to the standard descriptors, by child programs too, ends up in the log.
 */
#include "supervisor/launcher/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <boost/filesystem/operations.hpp>

#include "localization/translator.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/trace/trace.h"
#include "qel_common/tools/product_paths/process_identity.h"
#include "qel_common/tools/product_paths/product_paths.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/launcher";
// Applies only when the open creates the file; an existing log keeps its mode.
constexpr mode_t kLogMode = 0600;

// The stream takes over the descriptor and closes it when it is itself closed or destroyed.
void Attach(ConsoleStream& stream, int descriptor) {
    // A buffer size of 0 leaves the stream unbuffered.
    stream.open(boost::iostreams::file_descriptor_sink(descriptor, boost::iostreams::close_handle), 0);
}

}  // namespace

std::string ToString(InstallMode mode) {
    switch (mode) {
        case InstallMode::Install:
            return "Install";
        case InstallMode::UpgradeWithoutRenaming:
            return "UpgradeWithoutRenaming";
        case InstallMode::UpgradeWithRenaming:
            return "UpgradeWithRenaming";
    }
    return {};
}

void SetCloseOnExec(int descriptor) {
    // The present flags are read first, so that adding FD_CLOEXEC keeps the others.
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags < 0 || ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) < 0)
        QEL_SUPERVISOR_THROW(kSource, SystemError(errno, "fcntl syscall failed"));
}

Launcher::Launcher(Output output) : tracer(ozu::detail::NullTracer::Instance()) {
    consoleOut.exceptions(std::ios::badbit | std::ios::failbit);
    consoleErr.exceptions(std::ios::badbit | std::ios::failbit);

    // A failing call that sets no error number is let pass: the system has nothing to report.
    const auto failed = [](int result) { return result < 0 && errno != 0; };
    errno = 0;
    const int out = ::dup(STDOUT_FILENO);
    if (failed(out))
        QEL_SUPERVISOR_THROW(kSource, SystemError(errno, "Can not duplicate stdout"));
    if (out >= 0) {
        Attach(consoleOut, out);
        // dup leaves close-on-exec off, so it is set here to keep the console copy out of programs
        // the launcher starts. The stream already owns the descriptor, which is therefore closed
        // even if this call throws.
        SetCloseOnExec(out);
    }
    errno = 0;
    const int err = ::dup(STDERR_FILENO);
    if (failed(err))
        QEL_SUPERVISOR_THROW(kSource, SystemError(errno, "Can not duplicate stderr"));
    if (err >= 0) {
        Attach(consoleErr, err);
        SetCloseOnExec(err);
    }
    if (output == Output::Inherited)
        return;

    const Path path = ProductPaths().LauncherLog();
    errno = 0;
    const ozu::filesystem::UniqueFd log(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogMode));
    if (failed(log.Get())) {
        const int error = errno;
        QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can not open %1%", path)));
    }
    if (!log.IsOpen())
        return;
    errno = 0;
    // dup2 leaves close-on-exec off on the copy, so child programs inherit the log as their
    // standard output. The descriptor in log is closed when the constructor ends, while the copies
    // stay open.
    if (failed(::dup2(log.Get(), STDOUT_FILENO))) {
        const int error = errno;
        QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can not redirect stdout to %1%", path)));
    }
    errno = 0;
    if (failed(::dup2(log.Get(), STDERR_FILENO))) {
        const int error = errno;
        QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can not redirect stderr to %1%", path)));
    }
}

Launcher::~Launcher() {
    // Standard output and error are not turned back; the console copies are closed with their
    // streams after this body.
    tracer->Release();
}

void Launcher::SetupLocalization(const PatchPaths& version) const {
    std::string locale = "en_US.UTF-8";
    if (const char* lang = std::getenv("LANG")) {
        LogFormat("Env LANG: %1%", lang);
        locale = lang;
    }
    LogFormat("Setting '%1%' localization ...", locale);
    // When the process locale cannot be set, the return comes before SetLocalization, so no
    // translations are loaded either.
    if (const result_t result = tools::SetProcessLocale(locale.c_str()); OZU_FAILED(result)) {
        LogFormat("Can't set locale '%1%'. Reason: %2%", locale, ResultCode{result});
        return;
    }
    const Path directory = version.LocalizationDir();
    LogFormat("Loc directory: %1%", directory);
    const result_t result = qel::SetLocalization(tracer, directory.string(), locale.c_str(), Charset::Locale);
    if (OZU_FAILED(result))
        LogFormat("Can't set localization '%1%'. Reason: %2%", locale, ResultCode{result});
    else
        LogFormat("Localization '%1%' has been set", locale);
}

std::vector<std::string> Launcher::GetProductGroups() const {
    return {"vornadmin", "vornuser", "vornaudit", "novorn"};
}

ProductPaths Launcher::GetPreviousProductPaths() const {
    return ProductPaths();
}

std::unique_ptr<BaseService> Launcher::CreateProductService(const ProductPaths& paths) const {
    // The service is named by the file name alone, without its folder.
    const Path unit = IsSystemd() ? paths.SystemdProductUnit() : paths.InitScript();
    return CreateService(unit.filename().string());
}

std::unique_ptr<BaseService> Launcher::CreateAgentService(const ProductPaths& paths) const {
    const Path script = paths.AgentInitScript();
    // The init script decides even under systemd, and callers have to expect a null pointer.
    if (!boost::filesystem::exists(script)) {
        LogFormat("%1% not found", script);
        return nullptr;
    }
    return CreateService(script.filename().string());
}

void Launcher::ReloadSystemdUnits() const {
    // systemd keeps using the unit definitions it has loaded until this reload, so changed unit
    // files take effect only after it.
    RunCmd(ResolvePath("systemctl"), "daemon-reload").Check();
}

}  // namespace qel::supervisor
