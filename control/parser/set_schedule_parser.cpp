// -T --set-schedule <task id or name> <--file <file> | <key>=<value>...> [--json]

#include <limits>
#include <string>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/routines/command_routines.h"
#include "localization/tr_format.h"
#include "qel_common/tools/key_value/key_value.h"
#include "remote_actions/schedules/set_schedule.h"

namespace qel::control {

template <>
ParsedAction<kSetScheduleParser> ParserT<kSetScheduleParser>::Parse() const {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    CheckWordCount(argc, 2, std::numeric_limits<int>::max());
    remote_actions::CheckTaskId(argv[0]);
    std::string file;
    bool json = false;
    settings::SettingsChangeList changes;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with("--")) {
            if (file.empty() && Abbreviates(word, "--file")) {
                file = TakeOptionValue(argc, argv, i, "--file");
            } else if (Abbreviates(word, "--json")) {
                json = true;
            } else {
                ThrowUnknownArgument(argv[i]);
            }
            continue;
        }
        std::string key;
        std::string value;
        tools::SplitKeyValueOrThrow(word, key, value);
        changes.changes.push_back({ozu::types::string8_t(key.data(), key.size()),
                                   ozu::types::string8_t(value.data(), value.size())});
    }
    // Only after the walk, so that a bad word anywhere is reported first.
    if (!changes.changes.empty() && !file.empty()) {
        throw remote_actions::InvalidSyntaxException(
            TrFormat(Msg::CannotSetSimultaneously2, 0, "--file", "individual"));
    }
    return remote_actions::SetSchedule::Create(GetServiceLocator(), argv[0], file, std::move(changes), json);
}

}  // namespace qel::control
