// The command table of the control tool: every command with its group option, usage, help and parser,
// in the order in which help lists them.
//
// The rows are those of control/parser/commands.def, in its order.

#include <iterator>

#include "control/command_interfaces/command_selection.h"
#include "control/parser/parser.h"

namespace qel::control {

namespace {

// One row as written in the table; BuildCommandTable makes the entries from it.
struct TableRow {
    const char* group;
    bool groupRequired;
    const char* command;
    const char* usage;
    Msg help;
    ozu::objptr_t<remote_actions::IParser> (*factory)(ozu::IServiceLocator*, int, const char* const*);
};

constexpr bool kRequired = true;
constexpr bool kOptional = false;

constexpr TableRow kRows[] = {
#define QEL_COMMAND(Name, clsid, group, required, command, help, usage) \
    {group, k##required, command, usage, Msg::help, &NewParser<k##Name##Parser>},
#include "control/parser/commands.def"
};

}  // namespace

CommandTable BuildCommandTable() {
    CommandTable table;
    table.reserve(std::size(kRows));
    for (const TableRow& row : kRows) {
        table.emplace_back(CommandDescription{row.group, row.groupRequired, row.command, row.usage, row.help},
                           row.factory);
    }
    return table;
}

}  // namespace qel::control
