// The command table of the shell alone: the task list row and exact matching of command words, enough
// for help and for a command that needs the service. The command grammar library takes the place of
// this one with the full table and its selection rules.

#include <cstring>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/command_selection.h"
#include "localization/translator.h"
#include "ozu/object/object.h"

namespace qel::control {

namespace {

// An action whose command is not built yet: it says so through its result code.
class PendingAction : public ozu::SimpleObjectBase<ozu::NoServiceStrategy, remote_actions::IAction> {
public:
    CommandResult Exec(ozu::IServiceLocator*) override { return {std::string(), ozu::eNotImplemented}; }
};

class PendingParser : public ozu::SimpleObjectBase<ozu::NoServiceStrategy, remote_actions::IParser> {
public:
    ozu::objptr_t<remote_actions::IAction> Parse() const override { return new PendingAction; }
};

bool IsHelpRequest(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return argc == 0;
}

}  // namespace

void BuildCommandTable(CommandTable& table) {
    const ParserFactory pending = [](ozu::IServiceLocator*, int, const char* const*) {
        return ozu::objptr_t<remote_actions::IParser>(new PendingParser);
    };
    table.push_back({"-T", false, "--get-task-list", "[--json]", Msg::GetTaskListHelp, pending});
}

ozu::objptr_t<remote_actions::IParser> SelectCommand(const CommandTable& table, ozu::IServiceLocator* locator,
                                                     int argc, const char* const* argv,
                                                     CommandEntry& selected) {
    if (IsHelpRequest(argc, argv)) {
        std::string help = "\n";
        for (const CommandEntry& entry : table) {
            help += TranslationInnards::Tr(entry.helpMessage, 0);
        }
        throw remote_actions::CommandHelpException(help);
    }
    const int word = argc > 1 && argv[0][0] == '-' && argv[0][1] != '-' ? 1 : 0;
    for (const CommandEntry& entry : table) {
        const bool groupMatches = word == 0 ? !entry.needsGroup : entry.groupOption == argv[0];
        if (groupMatches && entry.commandOption == argv[word]) {
            selected = {entry.groupOption, entry.needsGroup,  entry.commandOption,
                        entry.usage,       entry.helpMessage, {}};
            return entry.factory(locator, argc - word - 1, argv + word + 1);
        }
    }
    throw remote_actions::CommandNotSupportedException(argv[word]);
}

}  // namespace qel::control
