#pragma once

// How the run finds the command of a command line: the command table and the selection over it. The run
// calls only these two functions; the table's rows and the matching rules live in the command grammar
// library that implements them. Called on the run's thread.

#include <functional>
#include <string>
#include <vector>

#include "control/command_interfaces/action.h"
#include "localization/msg.h"
#include "ozu/rtl/object.h"

namespace qel::control {

using ParserFactory = std::function<ozu::objptr_t<remote_actions::IParser>(
    ozu::IServiceLocator* locator, int argc, const char* const* argv)>;

// One row of the command table. The selected copy of a row has no factory.
struct CommandEntry {
    std::string groupOption;    // "-A"
    bool needsGroup = false;    // the command word is valid only after its group option
    std::string commandOption;  // "--get-app-list"
    std::string usage;
    Msg helpMessage{};
    ParserFactory factory;
};

using CommandTable = std::vector<CommandEntry>;

// Fills the table with its rows in their fixed order.
void BuildCommandTable(CommandTable& table);

// The parser of the one command that the arguments (program name excluded) select; the chosen row's
// texts, flag and help id are copied into `selected`. Throws CommandNotSupportedException,
// CommandHelpException or AmbiguousSyntaxException.
ozu::objptr_t<remote_actions::IParser> SelectCommand(const CommandTable& table, ozu::IServiceLocator* locator,
                                                     int argc, const char* const* argv,
                                                     CommandEntry& selected);

}  // namespace qel::control
