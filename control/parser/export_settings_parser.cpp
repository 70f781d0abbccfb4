// -T --export-settings [--file <file>] [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "remote_actions/settings/export_settings.h"
#include "remote_actions/settings/export_settings_json.h"

namespace qel::control {

// Reads the output words once and lets the JSON flag choose between two action classes, both given
// the same file.
template <>
ParsedAction<kExportSettingsParser> ParserT<kExportSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Three words make the longest full form: --file, its value and --json.
    CheckWordCount(argc, 0, 3);
    // The final false admits no setting names, so words.names is not used here.
    const SettingsOutputWords words = ReadSettingsOutputWords(argc, argv, 0, false);
    return words.json ? remote_actions::ExportSettingsJson::Create(GetServiceLocator(), words.file)
                      : remote_actions::ExportSettings::Create(GetServiceLocator(), words.file);
}

}  // namespace qel::control
