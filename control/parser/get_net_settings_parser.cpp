// -N --get-net-settings [<setting>...] [--file <file>] [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "remote_actions/settings/get_net_settings.h"

namespace qel::control {

// Reads setting names and output options in one pass and gives them all to a single action.
template <>
ParsedAction<kGetNetSettingsParser> ParserT<kGetNetSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Names share this limit with the options: beside --file, its value and --json, one name fits.
    CheckWordCount(argc, 0, 4);
    SettingsOutputWords words = ReadSettingsOutputWords(argc, argv, 0, true);
    return remote_actions::GetNetSettings::Create(GetServiceLocator(), words.file, std::move(words.names),
                                                  words.json);
}

}  // namespace qel::control
