// -T --resume-task <task id or name>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"

namespace qel::control {

template <>
ParsedAction<kResumeTaskParser> ParserT<kResumeTaskParser>::Parse() const {
    CheckWordCount(argc, 1, 1);
    remote_actions::CheckTaskId(argv[0]);
    ThrowCommandNotAvailable();
}

}  // namespace qel::control
