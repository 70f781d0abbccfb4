// -T --get-task-list [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/tasks/get_task_list.h"

namespace qel::control {

template <>
ParsedAction<kGetTaskListParser> ParserT<kGetTaskListParser>::Parse() const {
    CheckWordCount(argc, 0, 1);
    if (argc == 1 && !Abbreviates(argv[0], "--json")) {
        ThrowUnknownArgument(argv[0]);
    }
    auto action = CreateAction<remote_actions::GetTaskList>(GetServiceLocator());
    action->jsonOutput = argc == 1;
    return action;
}

}  // namespace qel::control
