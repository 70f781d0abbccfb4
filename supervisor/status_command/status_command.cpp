/*
 * Logs the command line, asks the launcher whether the product behind install-current runs, and
 * turns the answer into exit code 0 or 3.
 */
#include "supervisor/status_command/status_command.h"

#include "supervisor/launcher/arguments.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr int kRunning = 0;
constexpr int kNotRunning = 3;

}  // namespace

int StatusCommand::operator()() {
    LogBanner(m_arguments.CommandLine(), '=');
    const ProductPaths paths;
    return m_launcher.IsPatchRunning(paths, paths.InstallCurrent(), nullptr) ? kRunning : kNotRunning;
}

}  // namespace qel::supervisor
