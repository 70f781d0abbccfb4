#include "supervisor/stop_command/stop_command.h"

#include <signal.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "supervisor/launcher/arguments.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/stop_command";
constexpr int kStopped = 0;
constexpr int kNotRunning = 2;
constexpr timespec kProbeInterval = {0, 100'000'000};

void SleepProbeInterval() {
    timespec rest = kProbeInterval;
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace

int StopCommand::operator()() {
    LogBanner(m_arguments.CommandLine(), '=');
    const ProductPaths paths;
    int pid = 0;
    if (!m_launcher.IsPatchRunning(paths, paths.InstallCurrent(), &pid)) {
        Log("Product already stopped");
        return kNotRunning;
    }
    Log("Stopping product...");
    // A process that ended since the check is what was asked for.
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH)
        QEL_SUPERVISOR_THROW(kSource, std::system_error(errno, std::system_category()));
    while (::kill(pid, 0) == 0)
        SleepProbeInterval();
    if (errno != ESRCH)
        QEL_SUPERVISOR_THROW(kSource, std::system_error(errno, std::system_category()));
    Log("Product stopped");
    return kStopped;
}

}  // namespace qel::supervisor
