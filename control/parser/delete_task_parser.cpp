// -T --delete-task <task id or name>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "remote_actions/tasks/delete_task.h"

namespace qel::control {

// Takes exactly one word, checks it as a task id and gives its TaskText form to a new DeleteTask
// action.
template <>
ParsedAction<kDeleteTaskParser> ParserT<kDeleteTaskParser>::Parse() const {
    // Must stay first, since argv[0] is read right after it.
    CheckWordCount(argc, 1, 1);
    remote_actions::CheckTaskId(argv[0]);
    auto action = CreateAction<remote_actions::DeleteTask>(GetServiceLocator());
    action->SetTask(TaskText(argv[0]));
    return action;
}

}  // namespace qel::control
