// -T --import-settings [--file <file>] [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "remote_actions/settings/import_settings.h"
#include "remote_actions/settings/import_settings_json.h"

namespace qel::control {

// Reads the file and JSON words, then creates the JSON or the plain import action according to the
// flag, with the same file for either.
template <>
ParsedAction<kImportSettingsParser> ParserT<kImportSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 0, 3);
    // Reading starts at word 0, as no task precedes the options, and the final false admits no
    // setting names.
    const SettingsOutputWords words = ReadSettingsOutputWords(argc, argv, 0, false);
    return words.json ? remote_actions::ImportSettingsJson::Create(GetServiceLocator(), words.file)
                      : remote_actions::ImportSettings::Create(GetServiceLocator(), words.file);
}

}  // namespace qel::control
