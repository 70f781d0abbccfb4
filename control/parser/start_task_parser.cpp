// -T --start-task <task id or name> [--progress] [-W]

#include <cstring>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "localization/translator.h"
#include "remote_actions/tasks/start_task.h"

namespace qel::control {

template <>
ParsedAction<kStartTaskParser> ParserT<kStartTaskParser>::Parse() const {
    // Three words fill all three places or throw in the loop, so they get past the count only to
    // be refused with a more exact message.
    CheckWordCount(argc, 1, 3);
    bool wait = false;
    bool progress = false;
    const char* task = nullptr;
    for (int i = 0; i < argc; ++i) {
        // A flag is recognized once, and its repeat falls through to the task. "-W -W" therefore
        // waits for a task named "-W", while "-W 5 -W" throws for the last word.
        if (!wait && std::strcmp(argv[i], "-W") == 0) {
            wait = true;
        } else if (!progress && std::strcmp(argv[i], "--progress") == 0) {
            progress = true;
        } else if (task == nullptr) {
            task = argv[i];
        } else {
            ThrowUnknownArgument(argv[i]);
        }
    }
    // Flags alone satisfy the word count, so the task needs its own test before it is used.
    if (task == nullptr) {
        ThrowMissingTask();
    }
    // Tested after the loop, so the order of the two flags does not matter and an unknown word is
    // reported first.
    if (wait && progress) {
        throw remote_actions::InvalidSyntaxException(
            TranslationInnards::Tr(Msg::WaitAndProgressOptionAtSameTime, 0));
    }
    remote_actions::CheckTaskId(task);
    auto action = CreateAction<remote_actions::StartTask>(GetServiceLocator());
    action->SetTask(TaskText(task));
    action->SetWaitEvents(wait);
    action->SetShowProgress(progress);
    return action;
}

}  // namespace qel::control
