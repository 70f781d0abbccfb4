// -T --get-task-state <task id or name> [--json]

#include <cstring>
#include <string>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "remote_actions/tasks/get_task_state.h"

namespace qel::control {

// Accepts the task and --json in either order by testing each word against --json first and taking
// any other as the task.
template <>
ParsedAction<kGetTaskStateParser> ParserT<kGetTaskStateParser>::Parse() const {
    CheckWordCount(argc, 1, 2);
    bool json = false;
    std::string task;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else {
            // A second task word replaces the first.
            remote_actions::CheckTaskId(argv[i]);
            // Stored only after its check, so given two task words both must pass CheckTaskId,
            // though only the second reaches the action.
            task = argv[i];
        }
    }
    auto action = CreateAction<remote_actions::GetTaskState>(GetServiceLocator());
    action->SetTask(TaskText(task));
    if (json) {
        action->SetJsonOutput();
    }
    return action;
}

}  // namespace qel::control
