// -T --create-task <task name> --type <task type> [--file <file>] [--json]

#include <cstring>
#include <limits>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "remote_actions/tasks/create_task.h"

namespace qel::control {

template <>
ParsedAction<kCreateTaskParser> ParserT<kCreateTaskParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 3, std::numeric_limits<int>::max());
    remote_actions::CheckIdentifier(argv[0]);
    std::string type;
    std::string file;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] != '-') {
            ThrowUnknownArgument(word);
        }
        // An option counts as given once it has a non-empty value.
        if (file.empty() && Abbreviates(word, "--file")) {
            file = TakeOptionValue(argc, argv, i, "--file");
        } else if (type.empty() && Abbreviates(word, "--type")) {
            type = TakeOptionValue(argc, argv, i, "--type");
        } else if (std::strcmp(word, "--json") == 0) {
            json = true;
        } else {
            ThrowUnknownArgument(word);
        }
    }
    if (type.empty()) {
        throw remote_actions::MissingRequiredParameter("--type");
    }
    // The type and the file go to the command as typed; it judges them.
    auto action = CreateAction<remote_actions::CreateTask>(GetServiceLocator());
    action->SetTask(TaskText(argv[0]));
    action->SetType(TaskText(type));
    action->SetFile(file);
    if (json) {
        action->SetJsonOutput();
    }
    return action;
}

}  // namespace qel::control
