#pragma once
// The launcher's command table: one row a command, in the order in which the command line chooses
// among them (help, status, stop, install, uninstall, and start when nothing else is asked). A command
// is a class made from the launcher object and the arguments, called once; adding one is its row
// here. Read-only data; Launcher::Run, defined here, runs the first row that the arguments select.

#include <span>

namespace qel::supervisor {

class Launcher;
class Arguments;

struct CommandRow {
    const char* name;
    bool (*selected)(const Arguments& arguments);
    // The exit code.
    int (*run)(Launcher& launcher, const Arguments& arguments);
};

std::span<const CommandRow> Commands();
// The first row the arguments select; the last one, start, is selected by anything.
const CommandRow& SelectCommand(const Arguments& arguments);

}  // namespace qel::supervisor
