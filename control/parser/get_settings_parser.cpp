// -T --get-settings <task id or name> [<setting>...] [--file <file>] [--json]

#include <limits>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "control/routines/command_routines.h"
#include "remote_actions/settings/get_settings.h"
#include "remote_actions/settings/get_settings_json.h"

namespace qel::control {

// Checks the first word as a task id, reads setting names and output options from the rest, and
// lets the JSON flag choose the action class.
template <>
ParsedAction<kGetSettingsParser> ParserT<kGetSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // At least one word is needed for argv[0]; there is no real upper limit, because a list of
    // setting names may follow.
    CheckWordCount(argc, 1, std::numeric_limits<int>::max());
    remote_actions::CheckTaskId(argv[0]);
    SettingsOutputWords words = ReadSettingsOutputWords(argc, argv, 1, true);
    // Only the chosen branch runs, so the names are moved out once.
    return words.json ? remote_actions::GetSettingsJson::Create(GetServiceLocator(), argv[0], words.file,
                                                                std::move(words.names))
                      : remote_actions::GetSettings::Create(GetServiceLocator(), argv[0], words.file,
                                                            std::move(words.names));
}

}  // namespace qel::control
