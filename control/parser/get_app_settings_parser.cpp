// -T --get-app-settings [--file <file>] [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "remote_actions/settings/get_app_settings.h"

namespace qel::control {

// Reads the file and JSON words and hands both to one action, which deals with either output form
// itself.
template <>
ParsedAction<kGetAppSettingsParser> ParserT<kGetAppSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 0, 4);
    const SettingsOutputWords words = ReadSettingsOutputWords(argc, argv, 0, false);
    // The pointer leads into the local words, so it is valid only until Parse returns.
    return remote_actions::GetAppSettings::Create(GetServiceLocator(), words.file.c_str(), words.json);
}

}  // namespace qel::control
