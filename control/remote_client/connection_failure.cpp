/*
 * Finds the reason to print after a failed connection: a path of this process that a non-root user
 * could change, or else an unreachable service. A permission check of the running process comes
 * first; the path it reports, or the tool's executable when the check succeeds, is then walked up
 * to the root directory. The result selects both the printed line and the returned code, and an
 * empty string means that nothing was found.
 */
#include "control/remote_client/connection_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "control/command_interfaces/result_codes.h"
#include "localization/tr_format.h"
#include "ozu/trace/trace.h"
#include "process_manager/check_process_permissions/check_process_permissions.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::control {

namespace {

constexpr size_t kLinkBufferSize = 4096;

std::string OwnExecutablePath() {
    // readlink adds no terminator, so the string is built from the returned length. When the link
    // cannot be read, "/" still gives the walk an absolute path to examine.
    char buffer[kLinkBufferSize] = {};
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    return length < 0 ? std::string("/") : std::string(buffer, static_cast<size_t>(length));
}

// The tests stop at the first that holds, so status is read only after lstat has filled it. lstat
// examines a link itself, and Linux gives links mode 0777, so a link counts as insecure.
bool IsInsecure(const std::string& path) {
    struct stat status {};
    return path.empty() || path.front() != '/' || ::lstat(path.c_str(), &status) != 0 || status.st_uid != 0 ||
           (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

std::string FirstInsecurePathComponent(const std::string& path) {
    std::string current = path;
    while (!IsInsecure(current)) {
        if (current == "/") {
            return std::string();
        }
        // Only an absolute path gets here, so a slash is found. "/opt/a" becomes "/opt" and then
        // "/", whose single character must be kept for the loop to end there.
        const size_t slash = current.rfind('/');
        current.resize(slash == 0 ? 1 : slash);
    }
    return current;
}

std::string GetInvalidPermissionsPath(ozu::IServiceLocator* locator, const std::string& executablePath) {
    ozu::objptr_t<ozu::ITracer> tracer;
    if (locator != nullptr) {
        ozu::GetInterface(locator, tracer.Ref());
    }
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    std::string reported;
    const result_t checked = process_manager::CheckProcessPermissionsByPid(locator, ::getpid(), reported);
    if (OZU_FAILED(checked)) {
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Path '" << reported
                           << "' has non-root write permissions. Non-root user can change the peer process "
                              "executable. Reject connection from '"
                           << executablePath << "'.");
        return FirstInsecurePathComponent(reported);
    }
    return FirstInsecurePathComponent(executablePath);
}

result_t ExplainConnectionFailure(ozu::IServiceLocator* locator, const std::string& productTitle,
                                  std::ostream& err) {
    const std::string insecure = GetInvalidPermissionsPath(locator, OwnExecutablePath());
    if (insecure.empty()) {
        err << TrFormat(Msg::CanNotConnectToApplicationError1, 0, productTitle) << '\n' << std::flush;
        return kCannotConnect;
    }
    err << TrFormat(Msg::InvalidPermissions1, 0, tools::EscapeControlCharacters(insecure)) << '\n'
        << std::flush;
    return kInsecurePath;
}

}  // namespace qel::control
