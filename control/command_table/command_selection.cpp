// Selection of one row of the command table from the command line: group option, command word by
// prefix, help and ambiguity listings.

#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_table/command_table.h"
#include "localization/translator.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::control {

namespace {

// "start-task" and "-start-task" both mean "--start-task".
std::string CompleteDashes(const std::string& word) {
    if (word.empty() || word.starts_with("--")) {
        return word;
    }
    // At most one dash is here, since "--" returned above, so "-start-task" gains one and
    // "start-task" two. A lone "-" becomes "--", while an empty word stays empty; SelectCommand
    // treats it as a prefix of every command.
    return (word[0] == '-' ? "-" : "--") + word;
}

std::string Listing(const std::vector<const CommandEntry*>& rows, bool help) {
    std::string listing = "\n";
    for (const CommandEntry* row : rows) {
        if (help) {
            listing += TranslationInnards::Tr(row->help, 0);
        } else {
            listing += (row->groupRequired ? row->group : "[" + row->group + "]") + " " + row->command + " " +
                       row->usage + "\n";
        }
    }
    return listing;
}

}  // namespace

bool IsGroupOption(const CommandTable& table, const std::string& word) {
    // Rows are compared only for two-character words, so a longer group in the table would never
    // be recognised.
    if (word.size() != 2) {
        return false;
    }
    for (const CommandEntry& row : table) {
        if (row.group == word) {
            return true;
        }
    }
    return false;
}

ozu::objptr_t<remote_actions::IParser> SelectCommand(const CommandTable& table, ozu::IServiceLocator* locator,
                                                     int argc, const char* const* argv,
                                                     CommandDescription* selected) {
    std::string group;
    std::string command;
    // No arguments at all act as a request for the full help.
    bool help = argc == 0;
    int next = 0;  // the first of the command's own arguments
    if (argc > 0) {
        if (IsGroupOption(table, argv[0])) {
            group = argv[next++];
        }
        if (next < argc) {
            command = argv[next++];
        }
        // Tested before the dashes are completed, so "help" or "-help" is matched as an ordinary
        // command word. The group may stand on either side: "-T --help" and "--help -T" give the
        // same listing.
        if (command == "--help") {
            command.clear();
            help = true;
            if (next < argc && group.empty()) {
                const std::string word = argv[next++];
                if (IsGroupOption(table, word)) {
                    group = word;
                }
            }
        }
        command = CompleteDashes(command);
    }

    std::vector<const CommandEntry*> rows;
    for (const CommandEntry& row : table) {
        // A group alone leaves the command empty and keeps all its rows. An exact word gets no
        // preference over a longer command that it begins.
        if (row.command.starts_with(command) && (group.empty() || row.group == group)) {
            rows.push_back(&row);
        }
    }
    if (!help && rows.size() == 1) {
        // Filled before the factory runs, so the caller has the description even if parsing the
        // arguments throws.
        if (selected != nullptr) {
            *selected = *rows.front();
        }
        return rows.front()->factory(locator, argc - next, argv + next);
    }
    if (!help && rows.empty()) {
        // The word is shown with its dashes completed: "foo" is reported as "--foo".
        throw remote_actions::CommandNotSupportedException(tools::EscapeControlCharacters(command));
    }
    if (help) {
        throw remote_actions::CommandHelpException(Listing(rows, true));
    }
    throw remote_actions::AmbiguousSyntaxException(Listing(rows, false));
}

}  // namespace qel::control
