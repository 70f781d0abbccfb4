// -T --suspend-task <task id or name>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "remote_actions/tasks/suspend_task.h"

namespace qel::control {

template <>
ParsedAction<kSuspendTaskParser> ParserT<kSuspendTaskParser>::Parse() const {
    CheckWordCount(argc, 1, 1);
    // Whatever it looks like, the one word is the task.
    remote_actions::CheckTaskId(argv[0]);
    return remote_actions::SuspendTask::Create(GetServiceLocator(), argv[0]);
}

}  // namespace qel::control
