#pragma once
// Questions about the installation and the running process: the install state of the data
// directory, the container marker, the executable, root, the user behind a uid or a process, the
// known product and companion executables, kernel modules; and a few process-wide acts: the
// locale, the administration agent's reload, a monotonic clock, a dump.
//
// Free functions; any thread may call them, except SetProcessLocale, which changes process-wide
// state and belongs to the start-up of main.

#include "ozu/containers/optional.h"
#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

#include <sys/types.h>
#include <cstdint>

namespace qel::supervisor {
using UpgradeState = qel::types::InstallState::Type;
}

namespace qel::tools {

struct UpgradeInfo {
    ozu::types::string8_t Version;
    ozu::types::string8_t RestartCommand;
};

// The fixed places this code reads; tests point a ProductLocations at a scratch tree.
struct ProductLocations {
    const char* dataDirectory = "/var/opt/orvanel/vorn/";
    const char* adminAgentPidFile = "/var/run/uxtelvo.pid";
    const char* kernelModules = "/proc/modules";
};

// The state read from the install links and upgrade.ini; never fails, an unreadable entry counts
// as absent.
supervisor::UpgradeState GetInstallState(const ProductLocations& where = {});
// "Version" and "RestartCommand" of upgrade.ini; empty when there is no such file. A malformed
// file throws the ini reader's exception.
ozu::optional_t<UpgradeInfo> ReadUpgradeInfo(const ProductLocations& where = {});
bool IsInsideContainer(const ProductLocations& where = {});

// Sends SIGHUP to the administration agent named by its pid file, when that pid is a process
// running the agent's executable: 0, 0x80010102 without a pid file, 0x8000004B otherwise.
result_t ReloadAdminAgent(const ProductLocations& where = {});

// 0 when a line of the module list begins with the name, 1 when none does, 0x80010102 when the
// list cannot be read.
result_t FindKernelModule(const char* name, const ProductLocations& where = {});
bool IsRedirfsModuleLoaded();

// CLOCK_MONOTONIC_RAW; 0 when the clock cannot be read.
int64_t MonotonicNanoseconds() noexcept;
int64_t MonotonicSeconds() noexcept;

// The running executable; throws std::runtime_error when /proc/self/exe cannot be read.
ozu::types::string8_t GetExecutablePath();
bool IsRunningAsRoot() noexcept;
// Sets LC_ALL, in the locale and in the environment, to `locale` ("C" for null or empty): 0, or
// 0x8000004B with the locale left as it was.
result_t SetProcessLocale(const char* locale);
// Hands the process to the crash handling with SIGSEGV.
result_t WriteDumpAndDie(ozu::IServiceLocator* locator);

// 0, or 0x8000004B with `info` untouched.
result_t GetUserInfo(uint32_t uid, qel::UserInfo& info);
result_t GetCurrentUserInfo(qel::UserInfo& info);
ozu::optional_t<qel::UserInfo> FindCurrentUserInfo();
// The owner of a process through the platform's process manager; failures are traced.
result_t GetProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid, qel::UserInfo& info);
ozu::optional_t<qel::UserInfo> FindProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid);

// Same device and inode, links followed; false when either path cannot be examined.
bool IsSameFile(const ozu::types::string8_t& first, const ozu::types::string8_t& second);

bool IsServiceExecutable(const ozu::types::string8_t& path);
bool IsControlToolExecutable(const ozu::types::string8_t& path);
bool IsGuiExecutable(const ozu::types::string8_t& path);
bool IsEndpointAgentExecutable(const ozu::types::string8_t& path);
bool IsShellCompanionExecutable(const ozu::types::string8_t& path);
bool IsAdminAgentExecutable(const ozu::types::string8_t& path);
// Any of the six above.
bool IsProductClientExecutable(const ozu::types::string8_t& path);

// The names under which the remote access server knows the same checks.
inline bool IsControlToolPath(const ozu::types::string8_t& path) {
    return IsControlToolExecutable(path);
}
inline bool IsGuiPath(const ozu::types::string8_t& path) {
    return IsGuiExecutable(path);
}
inline bool IsEndpointAgentPath(const ozu::types::string8_t& path) {
    return IsEndpointAgentExecutable(path);
}
inline bool IsMorletToolPath(const ozu::types::string8_t& path) {
    return IsShellCompanionExecutable(path);
}
inline bool IsTelvoAgentPath(const ozu::types::string8_t& path) {
    return IsAdminAgentExecutable(path);
}

}  // namespace qel::tools
