// -T --set-schedule <task id or name> <--file <file> | <key>=<value>...> [--json]

#include <limits>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "control/routines/command_routines.h"
#include "localization/tr_format.h"
#include "remote_actions/schedules/set_schedule.h"

namespace qel::control {

template <>
ParsedAction<kSetScheduleParser> ParserT<kSetScheduleParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 2, std::numeric_limits<int>::max());
    remote_actions::CheckTaskId(argv[0]);
    SettingsChangeWords words = ReadSettingsChangeWords(argc - 1, argv + 1, false);
    // Only after the walk, so that a bad word anywhere is reported first.
    if (!words.changes.changes.empty() && !words.file.empty()) {
        throw remote_actions::InvalidSyntaxException(
            TrFormat(Msg::CannotSetSimultaneously2, 0, "--file", "individual"));
    }
    return remote_actions::SetSchedule::Create(GetServiceLocator(), argv[0], words.file,
                                               std::move(words.changes), words.json);
}

}  // namespace qel::control
