// -T --set-app-settings <--file <file> | <key>=<value>...> [--accept-ixa] [--json]

#include "control/parser/parser.h"
#include "control/parser/settings_words.h"
#include "remote_actions/settings/set_app_settings.h"

namespace qel::control {

template <>
ParsedAction<kSetAppSettingsParser> ParserT<kSetAppSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // A file and items may come together; the command reads the file and judges the acceptance.
    SettingsChangeWords words = ReadSettingsChangeWords(argc, argv, true);
    return remote_actions::SetAppSettings::Create(GetServiceLocator(), words.file.c_str(), words.acceptIxa,
                                                  std::move(words.changes), words.json);
}

}  // namespace qel::control
