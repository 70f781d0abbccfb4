/*
 * Gathers what the tools need to know about the product and its surroundings: installation state,
 * kernel modules, clock, locale, users and known executables. Most functions are independent
 * queries that read the system afresh and keep nothing. The user lookups form a chain:
 * GetProcessUserInfo obtains a uid through the process manager, GetCurrentUserInfo takes it from
 * the process itself, and both hand it to GetUserInfo; the Find variants turn a failure into an
 * empty optional. The executable checks all rest on IsSameFile, and ReloadAdminAgent relies on one
 * of them before it signals.
 */
#include "qel_common/tools/product_paths/product_paths.h"

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "qel_common/process_manager/process_manager.h"
#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/tools/users_groups/users_groups.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qel::tools {
namespace {

using qel::types::InstallState;
using supervisor::UpgradeState;

constexpr std::size_t kLinkBuffer = 4096;
constexpr std::size_t kLocaleNameLimit = 1024;
constexpr const char* kTraceSource = "qel_common/tools";

// Adds no separator: callers here pass names such as "install-current", so dataDirectory has to
// end in "/".
std::string InData(const ProductLocations& where, const char* entry) {
    return std::string(where.dataDirectory) + entry;
}

// True for an entry of any kind, including a link whose target is gone; any LStat failure reads as
// absence.
bool Exists(const std::string& path) {
    struct stat info = {};
    return LStat(path, info) == 0;
}

// A directory or regular file under the same name does not count, so replacing an install link
// with a real directory changes the state GetInstallState reports.
bool IsLink(const std::string& path) {
    struct stat info = {};
    return LStat(path, info) == 0 && S_ISLNK(info.st_mode);
}

// The failed-check record of one step of GetProcessUserInfo.
void TraceFailedStep(ozu::ITracer* tracer, int32_t line, const char* expression, result_t result,
                     const char* message, uint32_t pid, bool withPid) {
    // The record carries the line and expression text handed in by the caller, not the position of
    // this helper.
    const ozu::detail::CheckLocation location{kTraceSource, line, expression, ozu::detail::kResultCheck};
    // The pid is appended straight after the message, so a message used with it has to end in its
    // own separator, as "Cannot get info for pid: " does.
    if (withPid)
        OZU_TRACE(tracer, ozu::eTraceError,
                  location << "result = " << ozu::detail::ResultFormatter{result} << message << pid);
    else
        OZU_TRACE(tracer, ozu::eTraceError,
                  location << "result = " << ozu::detail::ResultFormatter{result} << message);
}

bool MatchesAny(const ozu::types::string8_t& path,
                std::initializer_list<const ozu::types::string8_t*> executables) {
    for (const ozu::types::string8_t* executable : executables)
        if (IsSameFile(path, *executable))
            return true;
    return false;
}

}  // namespace

UpgradeState GetInstallState(const ProductLocations& where) {
    const std::string current = InData(where, "install-current");
    const std::string previous = InData(where, "install-previous");
    // Without this link nothing else is looked at, not even upgrade.ini.
    if (!IsLink(current))
        return InstallState::NotInstalled;
    if (Exists(InData(where, "upgrade.ini")))
        return InstallState::UpgradeWithRenaming;
    const bool upgrade = IsLink(InData(where, "install-upgrade"));
    const bool hasPrevious = IsLink(previous);
    const bool failed = IsLink(InData(where, "install-failed"));
    // With no failure recorded, two links decide: upgrade and previous give Upgrade, upgrade alone
    // PackageReconfigured, previous alone Start, neither Installed.
    if (!failed) {
        if (upgrade)
            return hasPrevious ? InstallState::Upgrade : InstallState::PackageReconfigured;
        return hasPrevious ? InstallState::Start : InstallState::Installed;
    }
    // A failure with no previous link is a rollback, and the upgrade link tells RolledBack from
    // RollingBack.
    if (!hasPrevious)
        return upgrade ? InstallState::RolledBack : InstallState::RollingBack;

    // Reached only when both the failed and the previous link exist; the upgrade link no longer
    // matters, and the targets of current and previous decide.
    std::array<char, kLinkBuffer> currentTarget{}, previousTarget{};
    const ssize_t currentLength = ::readlink(current.c_str(), currentTarget.data(), currentTarget.size());
    const ssize_t previousLength = ::readlink(previous.c_str(), previousTarget.data(), previousTarget.size());
    // A link can vanish or be replaced between the checks above and this read, so a failed read is
    // still possible here.
    if (currentLength < 0 || previousLength < 0)
        return InstallState::NotInstalled;
    if (currentLength != previousLength)
        return InstallState::StartFailed;
    // The link texts are compared, not the directories they lead to: two spellings of one
    // directory count as different and give StartFailed.
    return std::memcmp(currentTarget.data(), previousTarget.data(),
                       static_cast<std::size_t>(currentLength)) == 0
               ? InstallState::UpgradeFailed
               : InstallState::StartFailed;
}

ozu::optional_t<UpgradeInfo> ReadUpgradeInfo(const ProductLocations& where) {
    const std::string path = InData(where, "upgrade.ini");
    // An absent file gives an empty optional, whereas a file without the two keys gives a filled
    // one with empty strings.
    if (!Exists(path))
        return {};
    boost::property_tree::ptree ini;
    // Throws when the file cannot be opened or parsed, so callers have to be ready for an
    // exception as well as for an empty result.
    boost::property_tree::ini_parser::read_ini(path, ini);
    const auto version = ini.get<std::string>("Version", "");
    const auto restartCommand = ini.get<std::string>("RestartCommand", "");
    UpgradeInfo info;
    info.Version = ozu::types::string8_t(version.data(), version.size());
    info.RestartCommand = ozu::types::string8_t(restartCommand.data(), restartCommand.size());
    return info;
}

bool IsInsideContainer(const ProductLocations& where) {
    // Only the presence of the marker counts; its content is not read.
    return Exists(InData(where, "private/.containerenv"));
}

result_t ReloadAdminAgent(const ProductLocations& where) {
    std::ifstream pidFile(where.adminAgentPidFile, std::ios::binary);
    if (!pidFile)
        return ozu::eFileNotFound;
    pid_t pid = 0;
    // Extraction skips leading white space and stops at the first character that is not part of
    // the number. An empty file or an overflowing number ends here.
    if (!(pidFile >> pid))
        return ozu::eFail;
    // The pid file may be stale or written by someone else: only a process that runs the agent
    // is signalled, and never a process group.
    if (pid <= 1)
        return ozu::eFail;
    // Holding the process by a descriptor first means a pid reused after the check below cannot
    // receive the signal.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return ozu::eFail;
    const std::string executable = "/proc/" + std::to_string(pid) + "/exe";
    // The /proc link resolves to the file being executed, so the agent is recognised whatever name
    // it was started under.
    const bool isAgent = IsAdminAgentExecutable(ozu::types::string8_t(executable.data(), executable.size()));
    const int sent =
        isAgent ? static_cast<int>(::syscall(SYS_pidfd_send_signal, process, SIGHUP, nullptr, 0)) : -1;
    // The descriptor is a plain int, so an early return added between the open and this line would
    // need its own close.
    CloseRetrying(process);
    return sent == 0 ? ozu::sOk : ozu::eFail;
}

result_t FindKernelModule(const char* name, const ProductLocations& where) {
    std::ifstream modules(where.kernelModules);
    if (!modules)
        return ozu::eFileNotFound;
    std::string line;
    // Compares only the start of each line, so a name that is a prefix of another module's name
    // matches that one too, and an empty name matches the first line.
    while (std::getline(modules, line))
        if (line.starts_with(name))
            return ozu::sOk;
    return ozu::sFalse;
}

bool IsRedirfsModuleLoaded() {
    // An unreadable module list gives false, just like a module that is not there.
    return FindKernelModule("redirfs") == ozu::sOk;
}

int64_t MonotonicNanoseconds() noexcept {
    timespec now = {};
    // The raw clock is not adjusted by time synchronisation and does not advance during suspend;
    // its values serve for differences, not as dates.
    if (::clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0)
        return 0;
    // Widened before the multiplication so that the product is computed in 64 bits: 12 s and 345
    // ns give 12000000345.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t MonotonicSeconds() noexcept {
    // Drops the fraction, so 12999999999 ns is 12 s; a clock failure shows up as 0 here too.
    return MonotonicNanoseconds() / 1000000000;
}

ozu::types::string8_t GetExecutablePath() {
    std::array<char, kLinkBuffer> target{};
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    // Built from the returned length because readlink writes no terminator. For a file deleted
    // since the start, Linux appends " (deleted)" to this text.
    return ozu::types::string8_t(target.data(), static_cast<std::size_t>(length));
}

bool IsRunningAsRoot() noexcept {
    // Tests the effective uid, so a set-uid root program counts as root whoever started it.
    return ::geteuid() == 0;
}

result_t SetProcessLocale(const char* locale) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    if (current == nullptr)
        return ozu::eFail;
    const std::size_t length = ::strnlen(current, kLocaleNameLimit);
    // A name that reaches the limit is refused instead of being cut, since a shortened name could
    // not restore the locale: 1023 characters pass, 1024 do not.
    if (length >= kLocaleNameLimit)
        return ozu::eFail;
    // The copy must be made before the next setlocale, which may overwrite the text that current
    // points to.
    const std::string saved(current, length);
    const char* wanted = locale != nullptr && *locale != '\0' ? locale : "C";
    // A refused setlocale leaves the locale unchanged, so there is nothing to restore on this
    // path.
    if (std::setlocale(LC_ALL, wanted) == nullptr)
        return ozu::eFail;
    // The environment is set last, so that programs started later inherit the choice only once
    // this process has accepted it; if this fails, the locale goes back to the saved one.
    if (::setenv("LC_ALL", wanted, 1) == -1) {
        std::setlocale(LC_ALL, saved.c_str());
        return ozu::eFail;
    }
    return ozu::sOk;
}

result_t WriteDumpAndDie(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::ITracer> tracer;
    // Tracing is optional here: a null locator only leaves the tracer unset.
    if (locator != nullptr)
        ozu::GetInterface(locator, tracer.Ref());
    OZU_TRACE(tracer.get(), ozu::eTraceDebug, "result_t qel::tools::WriteDumpAndDie(ozu::IServiceLocator*)");
    // The signal goes to the calling thread, so its stack is the one the crash handling meets. The
    // return below is reached only if the signal is ignored, blocked or handled by a handler that
    // returns.
    std::raise(SIGSEGV);
    return ozu::sOk;
}

result_t GetUserInfo(uint32_t uid, qel::UserInfo& info) {
    try {
        std::string name;
        // Anything but sOk counts as failure, sFalse included, and its code is replaced by eFail.
        if (UserNameFromUid(uid, name) != ozu::sOk)
            return ozu::eFail;
        // The record is written only after the lookup and the conversion have succeeded, so a
        // failure in either leaves it as it was.
        info.name = ozu::text::NativeToUtf16(name);
        info.uid = uid;
        return ozu::sOk;
    } catch (...) {
        // Turns exceptions, such as a failed allocation, into a result, so callers need to check
        // only the code.
        return ozu::eFail;
    }
}

result_t GetCurrentUserInfo(qel::UserInfo& info) {
    // Uses the real uid, unlike IsRunningAsRoot: in a set-uid root program started by uid 1000
    // this looks up 1000 while that one says true.
    return GetUserInfo(::getuid(), info);
}

ozu::optional_t<qel::UserInfo> FindCurrentUserInfo() {
    qel::UserInfo info;
    if (OZU_FAILED(GetCurrentUserInfo(info)))
        return {};
    return info;
}

result_t GetProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid, qel::UserInfo& info) {
    if (locator == nullptr)
        return ozu::eInvalidArgument;
    ozu::objptr_t<ozu::ITracer> tracer;
    // The result is deliberately not checked: a missing tracer does not stop the lookup.
    ozu::GetInterface(locator, tracer.Ref());

    ozu::objptr_t<IProcessManager> manager;
    result_t result = ozu::GetInterface(locator, manager.Ref());
    if (OZU_FAILED(result)) {
        TraceFailedStep(tracer.get(), 247, "ozu::GetInterface(sl, manager.Ref())", result,
                        "Cannot get IProcessManager interface", pid, false);
        // This step and the next two pass the original code on, so a caller can tell them from the
        // eFail of the final name lookup.
        return result;
    }
    ozu::objptr_t<IProcessInformation> process;
    result = manager->GetInformation(pid, process.Ref());
    if (OZU_FAILED(result)) {
        TraceFailedStep(tracer.get(), 251, "manager->GetInformation(pid, process.Ref())", result,
                        "Cannot get IProcessInformation for pid: ", pid, true);
        return result;
    }
    ProcessInfo record;
    result = process->GetInformation(record);
    if (OZU_FAILED(result)) {
        TraceFailedStep(tracer.get(), 255, "process->GetInformation(info)", result,
                        "Cannot get info for pid: ", pid, true);
        return result;
    }
    // The only step that writes to info; its failure is returned without a trace record.
    return GetUserInfo(record.uid, info);
}

ozu::optional_t<qel::UserInfo> FindProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid) {
    qel::UserInfo info;
    // Every failure, a null locator included, becomes an empty optional; call GetProcessUserInfo
    // where the reason matters.
    if (OZU_FAILED(GetProcessUserInfo(locator, pid, info)))
        return {};
    return info;
}

bool IsSameFile(const ozu::types::string8_t& first, const ozu::types::string8_t& second) {
    struct stat one = {}, other = {};
    // A path that cannot be examined equals nothing, not even itself, so a component that is not
    // installed never matches.
    if (Stat(first, one) != 0 || Stat(second, other) != 0)
        return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool IsServiceExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable("/opt/orvanel/vorn/libexec/vorn");
    return IsSameFile(path, executable);
}

bool IsControlToolExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable("/opt/orvanel/vorn/bin/vorn-control");
    return IsSameFile(path, executable);
}

bool IsGuiExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable("/opt/orvanel/vorn/libexec/vorn-gui");
    return IsSameFile(path, executable);
}

bool IsEndpointAgentExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable("/opt/orvanel/Carrow/sbin/Pimsa");
    return IsSameFile(path, executable);
}

bool IsShellCompanionExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t shell("/opt/orvanel/morlet/bin/morlet");
    static const ozu::types::string8_t categoryChecker("/opt/orvanel/morlet/bin/morlet-category-check");
    static const ozu::types::string8_t interpreterTest("/opt/orvanel/morlet/bin/morlet-interpreter-test");
    // The pointers refer to the statics above, so the list copies no strings.
    return MatchesAny(path, {&shell, &categoryChecker, &interpreterTest});
}

bool IsAdminAgentExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable("/opt/orvanel/uxtelvo64/sbin/uxtelvo");
    return IsSameFile(path, executable);
}

bool IsProductClientExecutable(const ozu::types::string8_t& path) {
    // A new kind of client has to be added to this chain to be recognised; the order affects only
    // how soon a match is found.
    return IsServiceExecutable(path) || IsControlToolExecutable(path) || IsGuiExecutable(path) ||
           IsEndpointAgentExecutable(path) || IsShellCompanionExecutable(path) ||
           IsAdminAgentExecutable(path);
}

}  // namespace qel::tools
