#pragma once

// How the run finds the command of a command line: the command table and the selection over it. The run
// calls only these two functions; the table's rows and the matching rules live in the command grammar
// library that implements them. Called on the run's thread.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control/command_interfaces/action.h"
#include "localization/msg.h"
#include "ozu/rtl/object.h"

namespace qel::control {

// What the user sees of one command.
struct CommandDescription {
    std::string group;           // "-A": a dash and a capital letter
    bool groupRequired = false;  // an ambiguity listing shows the group plainly, not in brackets
    std::string command;         // "--get-app-list"
    std::string usage;           // the argument synopsis of an ambiguity listing; may be empty
    Msg help{};
};

// Makes the row's parser over the command's own arguments; the arguments outlive the parser.
using ParserFactory = std::function<ozu::objptr_t<remote_actions::IParser>(
    ozu::IServiceLocator* locator, int argc, const char* const* argv)>;

struct CommandEntry : CommandDescription {
    CommandEntry(CommandDescription description, ParserFactory parserFactory)
        : CommandDescription(std::move(description)), factory(std::move(parserFactory)) {}

    ParserFactory factory;
};

// The rows in their fixed order; a row is known only by its position.
using CommandTable = std::vector<CommandEntry>;

CommandTable BuildCommandTable();

// The parser of the one command that the arguments (program name excluded) select; the chosen row's
// description is copied into `selected` when it is not null. Throws CommandNotSupportedException,
// CommandHelpException or AmbiguousSyntaxException; the factory's exceptions pass through.
ozu::objptr_t<remote_actions::IParser> SelectCommand(const CommandTable& table, ozu::IServiceLocator* locator,
                                                     int argc, const char* const* argv,
                                                     CommandDescription* selected);

}  // namespace qel::control
