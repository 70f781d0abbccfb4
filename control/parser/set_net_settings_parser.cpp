// -N --set-net-settings <--file <file> | <key>=<value>...> [--json]

#include "control/parser/parser.h"
#include "control/parser/settings_words.h"
#include "remote_actions/settings/set_net_settings.h"

namespace qel::control {

template <>
ParsedAction<kSetNetSettingsParser> ParserT<kSetNetSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // The result is kept in a local that is not const, because the file's characters must outlive
    // the call below and the changes are moved out of it.
    SettingsChangeWords words = ReadSettingsChangeWords(argc, argv, false);
    return remote_actions::SetNetSettings::Create(GetServiceLocator(), words.file.c_str(),
                                                  std::move(words.changes), words.json);
}

}  // namespace qel::control
