// -T --stop-task <task id or name> [-W]

#include <cstring>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "remote_actions/tasks/stop_task.h"

namespace qel::control {

template <>
ParsedAction<kStopTaskParser> ParserT<kStopTaskParser>::Parse() const {
    CheckWordCount(argc, 1, 2);
    bool wait = false;
    const char* task = nullptr;
    for (int i = 0; i < argc; ++i) {
        // The task and "-W" may come in either order. After the first "-W" another one is taken as
        // the task, if none is set yet.
        if (!wait && std::strcmp(argv[i], "-W") == 0) {
            wait = true;
        } else if (task == nullptr) {
            task = argv[i];
        } else {
            ThrowUnknownArgument(argv[i]);
        }
    }
    // A single "-W" passes the count but leaves no task.
    if (task == nullptr) {
        ThrowMissingTask();
    }
    // The id is checked before the action is created, and the pointer is known not to be null by
    // now.
    remote_actions::CheckTaskId(task);
    auto action = CreateAction<remote_actions::StopTask>(GetServiceLocator());
    action->SetTask(TaskText(task));
    action->SetWaitEvents(wait);
    return action;
}

}  // namespace qel::control
