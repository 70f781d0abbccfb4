#include "product_bl/service_host/service_start.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include <boost/program_options.hpp>

#include "ozu/fs/unique_fd.h"
#include "ozu/text/convert.h"
#include "product_bl/net_mark/connect_mark.h"
#include "product_bl/service_host/product_controller.h"
#include "product_bl/service_host/steps.h"
#include "product_bl/service_host/stop_signals.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/tools/product_paths/install_state.h"
#include "qel_common/tools/product_paths/process_identity.h"
#include "qel_common/tools/resident_pages/resident_pages.h"
#include "qel_common/tools/settings_xml/settings_xml.h"
#include "qel_common/types/enum_names.h"

namespace qel {
namespace {

constexpr char kProgram[] = "vorn";

class ServiceProcess {
public:
    ServiceProcess(int argc, char** argv, const ServicePaths& paths)
        : m_argc(argc), m_argv(argv), m_paths(paths) {}

    static std::span<const Step<ServiceProcess>> Steps();

    // Why the last step failed, for the failure line.
    const std::string& Failure() const { return m_failure; }

private:
    result_t SetFileMask();
    result_t LimitHeapArenas();
    result_t OpenSyslog();
    void CloseSyslog();
    result_t RequireRoot();
    result_t LockPidFile();
    void UnlockPidFile();
    result_t RemoveStaleReadyMarker();
    result_t BlockSignals();
    result_t ParseCommandLine();
    result_t LoadAppSettings();
    result_t ReadStartupConfiguration();
    result_t SetLocale();
    result_t MarkConnections();
    result_t LoadApplicationLoader();
    void UnloadApplicationLoader();
    result_t RunProductController();

    result_t Fail(result_t result, std::string why) {
        m_failure = std::move(why);
        return result;
    }
    result_t FailWithErrno(const std::string& what) {
        const int error = errno;
        return Fail(ozu::ResultFromErrno(error), what + ": " + std::strerror(error));
    }

    const int m_argc;
    char** const m_argv;
    const ServicePaths& m_paths;
    std::string m_failure;

    ozu::filesystem::UniqueFd m_pidFd;
    loader::StartupData m_startupData;
    settings::AppSettings m_appSettings;
    std::optional<types::TraceLevel::Type> m_traceLevel;  // of the command line, over the stored one
    void* m_loaderLibrary = nullptr;
    ozu::objptr_t<app_core::loader::IApplicationLoader> m_loader;
};

std::span<const Step<ServiceProcess>> ServiceProcess::Steps() {
    using P = ServiceProcess;
    static const Step<P> steps[] = {
        {"signals", &P::BlockSignals, nullptr},
        {"file mask", &P::SetFileMask, nullptr},
        {"heap arenas", &P::LimitHeapArenas, nullptr},
        {"syslog", &P::OpenSyslog, &P::CloseSyslog},
        {"root check", &P::RequireRoot, nullptr},
        {"pid lock", &P::LockPidFile, &P::UnlockPidFile},
        {"ready marker", &P::RemoveStaleReadyMarker, nullptr},
        {"command line", &P::ParseCommandLine, nullptr},
        {"application settings", &P::LoadAppSettings, nullptr},
        {"start-up configuration", &P::ReadStartupConfiguration, nullptr},
        {"locale", &P::SetLocale, nullptr},
        {"connection mark", &P::MarkConnections, nullptr},
        {"application loader", &P::LoadApplicationLoader, &P::UnloadApplicationLoader},
        {"product controller", &P::RunProductController, nullptr},
    };
    return steps;
}

result_t ServiceProcess::SetFileMask() {
    ::umask(077);
    return ozu::sOk;
}

result_t ServiceProcess::LimitHeapArenas() {
    tools::LimitHeapArenas();
    return ozu::sOk;
}

result_t ServiceProcess::OpenSyslog() {
    ::openlog(kProgram, LOG_PID, LOG_DAEMON);
    return ozu::sOk;
}

void ServiceProcess::CloseSyslog() {
    ::closelog();
}

// Before anything is touched: a user who is not root cannot take the service's files anyway, and
// must not remove the running service's ready marker.
result_t ServiceProcess::RequireRoot() {
    if (!tools::IsRunningAsRoot()) {
        return Fail(ozu::eAccessDenied, "must be run as root");
    }
    return ozu::sOk;
}

result_t ServiceProcess::LockPidFile() {
    m_pidFd.Reset(::open(m_paths.pidFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!m_pidFd.IsOpen()) {
        return FailWithErrno(std::string("cannot open ") + m_paths.pidFile);
    }
    if (::flock(m_pidFd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        char owner[32] = {};
        const ssize_t length = ::pread(m_pidFd.Get(), owner, sizeof owner - 1, 0);
        m_pidFd.Reset();
        if (error == EWOULDBLOCK) {
            std::string pid(owner, length > 0 ? static_cast<std::size_t>(length) : 0);
            pid.erase(pid.find_last_not_of("\n") + 1);
            return Fail(ozu::eLocked,
                        std::string("already running (pid ") + pid + ", lock of " + m_paths.pidFile + ")");
        }
        errno = error;
        return FailWithErrno(std::string("cannot lock ") + m_paths.pidFile);
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_pidFd.Get(), 0) != 0 ||
        ::pwrite(m_pidFd.Get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        const result_t result = FailWithErrno(std::string("cannot write ") + m_paths.pidFile);
        UnlockPidFile();
        return result;
    }
    return ozu::sOk;
}

void ServiceProcess::UnlockPidFile() {
    // Removed while still locked, so that no other instance can lock the name in between.
    ::unlink(m_paths.pidFile);
    m_pidFd.Reset();
}

// A marker left by a service that died must not tell anyone that this one is ready.
result_t ServiceProcess::RemoveStaleReadyMarker() {
    if (::unlink(m_paths.readyMarker) != 0 && errno != ENOENT) {
        return FailWithErrno(std::string("cannot remove ") + m_paths.readyMarker);
    }
    return ozu::sOk;
}

// The stop signals first of all, so that one sent at any moment of the start is taken by this process
// instead of ending it, and before any thread exists, so that every thread the platform starts leaves
// them to the main thread. They stay blocked until the process ends: one that comes during the way down
// asks for what is under way, and let through it would end the process with its default action.
result_t ServiceProcess::BlockSignals() {
    sigset_t blocked = StopSignals();
    for (const int signal : {SIGPIPE, SIGCHLD}) {
        sigaddset(&blocked, signal);
    }
    const int error = ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    if (error != 0) {
        errno = error;
        return FailWithErrno("cannot block signals");
    }
    return ozu::sOk;
}

result_t ServiceProcess::ParseCommandLine() {
    namespace po = boost::program_options;
    po::options_description options("vorn options");
    options.add_options()("disable-watchdog", "run without the watchdog server")(
        "import-settings", "import the exported settings at start-up")(
        "trace-level", po::value<std::string>(), "trace level: None, NotDetailed, MediumDetailed, Detailed");
    try {
        po::variables_map values;
        po::store(po::command_line_parser(m_argc, m_argv).options(options).run(), values);
        po::notify(values);
        m_startupData.watchdog = values.count("disable-watchdog") == 0;
        m_startupData.importSettings = values.count("import-settings") != 0;
        if (values.count("trace-level") != 0) {
            m_traceLevel =
                types::FromString<types::TraceLevel::Type>(values["trace-level"].as<std::string>());
        }
    } catch (const std::exception& error) {
        return Fail(ozu::eInvalidArgument, error.what());
    }
    return ozu::sOk;
}

// No appSettings.xml means the defaults of a new installation; a damaged one is moved aside and gives way
// to its last good copy, or to the defaults, so that one damaged file never keeps the service from
// protecting.
result_t ServiceProcess::LoadAppSettings() {
    (void)settings_xml::LoadXmlFile(nullptr, m_paths.settings.appSettings, m_appSettings);
    if (m_traceLevel) {
        m_appSettings.traceLevel = *m_traceLevel;
    }
    return ozu::sOk;
}

// No vorn.ini means defaults; a damaged one is dealt with as a damaged appSettings.xml.
result_t ServiceProcess::ReadStartupConfiguration() {
    (void)tools::LoadSettingsFile(
        nullptr, m_paths.productIni, [this](const std::string& text, std::string& reason) {
            return loader::ParseStartupIni(text, m_paths.productIni, m_startupData, reason);
        });
    m_startupData.containerMode = tools::IsInsideContainer();
    return ozu::sOk;
}

// A locale the system lacks leaves the messages in English; the service runs on.
result_t ServiceProcess::SetLocale() {
    m_startupData.localeSet = OZU_SUCCEEDED(tools::SetProcessLocale(m_startupData.locale.c_str()));
    return ozu::sOk;
}

result_t ServiceProcess::MarkConnections() {
    net_mark::SetConnectMark(
        m_startupData.containerMode ? std::nullopt : std::optional<std::uint32_t>(m_startupData.bypassMark));
    return ozu::sOk;
}

result_t ServiceProcess::LoadApplicationLoader() {
    const result_t result =
        loader::LoadApplicationLoader(m_loaderLibrary, m_loader.Ref(), m_paths.libraryDirectory);
    if (OZU_FAILED(result) || !m_loader) {
        const std::string library =
            std::string(m_paths.libraryDirectory) + "lib" + loader::kLoaderLibraryName + ".so";
        UnloadApplicationLoader();
        return Fail(OZU_FAILED(result) ? result : ozu::eUnexpected,
                    "cannot load the application loader " + library);
    }
    return ozu::sOk;
}

void ServiceProcess::UnloadApplicationLoader() {
    m_loader.reset();
    if (m_loaderLibrary != nullptr) {
        ::dlclose(m_loaderLibrary);
        m_loaderLibrary = nullptr;
    }
}

result_t ServiceProcess::RunProductController() {
    app_core::loader::DumpSettings dumps;
    std::uint32_t runOptions = 0;
    // No trace settings: the service's trace files are those of the channel that the product controller
    // installs, so the platform's tracer writes no file of its own.
    control::LoaderRunSettings runSettings;
    try {
        loader::MakeDumpSettings(dumps, m_startupData);
        loader::SetDefaultRunOptions(runOptions);
    } catch (const std::exception& error) {
        return Fail(ozu::eFail, error.what());
    }
    ozu::objptr_t<ProductController> controller(
        new ozu::Object<ProductController, ozu::SimpleObjectFactory>(m_startupData, m_paths, m_appSettings),
        false);
    const result_t result = m_loader->Run(runSettings, runOptions, dumps, nullptr, controller.get());
    if (OZU_FAILED(result)) {
        return Fail(result, "the service stopped with an error");
    }
    return ozu::sOk;
}

void ReportFailure(const Step<ServiceProcess>& step, result_t result, const std::string& why) {
    char code[16] = {};
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    const std::string line =
        std::string(step.name) + ": " + (why.empty() ? "failed" : why) + " (" + code + ")";
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    ::syslog(LOG_ERR, "%s", line.c_str());
}

}  // namespace

int RunService(int argc, char** argv, const ServicePaths& paths) {
    ServiceProcess process(argc, argv, paths);
    // A stop that comes before the product controller runs ends the start where it is.
    StepRunner<ServiceProcess> steps(
        process, ServiceProcess::Steps(),
        [&process](const Step<ServiceProcess>& step, result_t result) {
            ReportFailure(step, result, process.Failure());
        },
        {}, StopSignalPending);
    const result_t result = steps.Start();
    steps.Stop();
    return OZU_SUCCEEDED(result) ? 0 : 1;
}

}  // namespace qel
