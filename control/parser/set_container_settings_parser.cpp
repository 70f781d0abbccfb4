// -C --set-container-settings <--file <file> | <key>=<value>...> [--json]

#include "control/parser/parser.h"
#include "control/parser/settings_words.h"
#include "remote_actions/settings/set_container_settings.h"

namespace qel::control {

template <>
ParsedAction<kSetContainerSettingsParser> ParserT<kSetContainerSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // No word count is checked first: with no words at all the loop does not run and the command
    // gets an empty file and no changes.
    SettingsChangeWords words = ReadSettingsChangeWords(argc, argv, false);
    return remote_actions::SetContainerSettings::Create(GetServiceLocator(), words.file.c_str(),
                                                        std::move(words.changes), words.json);
}

}  // namespace qel::control
