/*
 * Turns a parsed command line into one command's run and its exit code. Launcher::Run parses the
 * arguments, SelectCommand walks the constant table, and the chosen row's function builds the
 * command object and calls it. What that call returns, or throws, passes straight back through
 * Run.
 */
#include "supervisor/commands/commands.h"

#include <ostream>
#include <type_traits>

#include "supervisor/install_command/install_command.h"
#include "supervisor/launcher/arguments.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/start_command/start_command.h"
#include "supervisor/status_command/status_command.h"
#include "supervisor/stop_command/stop_command.h"
#include "supervisor/uninstall_command/uninstall_command.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

// A command that ends normally without a code of its own exits with 0.
template <class Command>
int RunCommand(Launcher& launcher, const Arguments& arguments) {
    Command command(launcher, arguments);
    // The branch not taken is discarded at compile time; otherwise returning a void call as int
    // would not compile.
    if constexpr (std::is_void_v<decltype(command())>) {
        command();
        return 0;
    } else {
        return command();
    }
}

int PrintHelp(Launcher& launcher, const Arguments& arguments) {
    launcher.consoleOut << arguments.Description() << '\n';
    launcher.consoleOut.flush();
    Log(arguments.Description());
    return 0;
}

// If both Help() and Stop() are true, help runs, as its row comes first. A row placed after start
// could not be selected.
constexpr CommandRow kCommands[] = {
    {"help", [](const Arguments& arguments) { return arguments.Help(); }, PrintHelp},
    {"status", [](const Arguments& arguments) { return arguments.Status(); }, RunCommand<StatusCommand>},
    {"stop", [](const Arguments& arguments) { return arguments.Stop(); }, RunCommand<StopCommand>},
    {"install", [](const Arguments& arguments) { return arguments.Install().has_value(); },
     RunCommand<InstallCommand>},
    {"uninstall", [](const Arguments& arguments) { return arguments.Uninstall(); },
     RunCommand<UninstallCommand>},
    {"start", [](const Arguments&) { return true; }, RunCommand<StartCommand>},
};

}  // namespace

std::span<const CommandRow> Commands() {
    return kCommands;
}

const CommandRow& SelectCommand(const Arguments& arguments) {
    for (const CommandRow& row : kCommands) {
        if (row.selected(arguments))
            return row;
    }
    return std::end(kCommands)[-1];
}

// `parsed` lives until the command returns, which InstallCommand relies on: it keeps a reference
// to the arguments.
int Launcher::Run(const std::vector<std::string>& arguments) {
    const Arguments parsed(arguments);
    return SelectCommand(parsed).run(*this, parsed);
}

}  // namespace qel::supervisor
