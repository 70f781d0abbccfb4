// -T --get-schedule <task id or name> [--file <file>] [--json]

#include <limits>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "control/routines/command_routines.h"
#include "remote_actions/schedules/get_schedule.h"

namespace qel::control {

template <>
ParsedAction<kGetScheduleParser> ParserT<kGetScheduleParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 1, std::numeric_limits<int>::max());
    remote_actions::CheckTaskId(argv[0]);
    // Every word after the task is an option word: one that names neither option is unknown, and the
    // empty word and "-" name "--file" until a file is given.
    const SettingsOutputWords words = ReadSettingsOutputWords(argc, argv, 1, false);
    return remote_actions::GetSchedule::Create(GetServiceLocator(), argv[0], words.json, words.file.c_str());
}

}  // namespace qel::control
