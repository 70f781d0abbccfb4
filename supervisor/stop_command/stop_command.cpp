/*
 * Logs the command line, has the launcher stop the product behind install-current, and returns 0,
 * or 2 when nothing ran; other failures leave as exceptions.
 */
#include "supervisor/stop_command/stop_command.h"

#include "supervisor/launcher/arguments.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr int kStopped = 0;
constexpr int kNotRunning = 2;

}  // namespace

int StopCommand::operator()() {
    LogBanner(m_arguments.CommandLine(), '=');
    const ProductPaths paths;
    if (!m_launcher.StopProduct(paths, paths.InstallCurrent())) {
        Log("Product already stopped");
        return kNotRunning;
    }
    return kStopped;
}

}  // namespace qel::supervisor
