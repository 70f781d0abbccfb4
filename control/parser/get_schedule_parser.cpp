// -T --get-schedule <task id or name> [--file <file>] [--json]

#include <limits>
#include <string>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "remote_actions/schedules/get_schedule.h"

namespace qel::control {

template <>
ParsedAction<kGetScheduleParser> ParserT<kGetScheduleParser>::Parse() const {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    CheckWordCount(argc, 1, std::numeric_limits<int>::max());
    remote_actions::CheckTaskId(argv[0]);
    std::string file;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        // Every word is an option word here: one that names neither option (a word without a leading
        // "-" among them) is unknown, and the empty word and "-" name "--file" until a file is given.
        const char* word = argv[i];
        if (file.empty() && Abbreviates(word, "--file")) {
            file = TakeOptionValue(argc, argv, i, "--file");
        } else if (Abbreviates(word, "--json")) {
            json = true;
        } else {
            ThrowUnknownArgument(word);
        }
    }
    return remote_actions::GetSchedule::Create(GetServiceLocator(), argv[0], json, file.c_str());
}

}  // namespace qel::control
