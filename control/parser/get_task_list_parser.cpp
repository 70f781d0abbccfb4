// -T --get-task-list [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/tasks/get_task_list.h"

namespace qel::control {

// Reads the JSON flag before creating the action, so a refused word throws while no action exists
// yet, then stores it in the action's field.
template <>
ParsedAction<kGetTaskListParser> ParserT<kGetTaskListParser>::Parse() const {
    const bool json = ReadJsonFlag(argc, argv, Spelling::Abbreviated);
    auto action = CreateAction<remote_actions::GetTaskList>(GetServiceLocator());
    action->jsonOutput = json;
    return action;
}

}  // namespace qel::control
