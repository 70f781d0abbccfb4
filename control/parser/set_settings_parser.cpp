// -T --set-settings <task id or name> <--file <file> | --add-path <path> | --del-path <path> |
//                   --add-exclusion <exclusion> | --del-exclusion <exclusion> | <key>=<value>...>
//                   [--set-to-default] [--accept] [--json]

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "control/parser/settings_words.h"
#include "control/routines/command_routines.h"
#include "localization/tr_format.h"
#include "remote_actions/settings/set_settings.h"

namespace qel::control {

namespace {

// "individual" stands for the key=value items in the messages.
constexpr char kItems[] = "individual";

[[noreturn]] void ThrowSimultaneous(const std::string& first, const std::string& second) {
    throw remote_actions::InvalidSyntaxException(TrFormat(Msg::CannotSetSimultaneously2, 0, first, second));
}

}  // namespace

template <>
ParsedAction<kSetSettingsParser> ParserT<kSetSettingsParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 2, std::numeric_limits<int>::max());
    remote_actions::CheckTaskId(argv[0]);
    std::string file;
    bool fileGiven = false;
    settings::SettingsChangeList changes;
    remote_actions::ScanSettingsSubActions subActions;
    // The flags in the order they are tested, each once.
    std::pair<const char*, bool> flags[] = {
        {"--set-to-default", false}, {"--accept", false}, {"--json", false}};
    // Every option with a value, matched whole.
    std::map<std::string, std::function<void(std::string &&)>, std::less<>> options = {
        {"--file",
         [&](std::string&& value) {
             if (fileGiven) {
                 ThrowOptionAlreadySet("--file");
             }
             fileGiven = true;
             file = std::move(value);
         }},
    };
    for (const char* edit : {"--add-path", "--del-path", "--add-exclusion", "--del-exclusion"}) {
        // An edit goes after the edits of the same option: they apply in command-line order.
        options.emplace(
            edit, [&subActions, edit](std::string&& value) { subActions.emplace(edit, std::move(value)); });
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!IsOptionWord(word)) {
            AppendKeyValue(argv[i], changes);
            continue;
        }
        auto* flag =
            std::find_if(std::begin(flags), std::end(flags), [&](const auto& f) { return word == f.first; });
        if (flag != std::end(flags)) {
            if (flag->second) {
                ThrowOptionAlreadySet(flag->first);
            }
            flag->second = true;
            continue;
        }
        const auto option = options.find(word);
        if (option == options.end()) {
            ThrowUnknownArgument(argv[i]);
        }
        option->second(TakeOptionValue(argc, argv, i, argv[i]));
    }
    const bool setToDefault = flags[0].second;
    const bool hasItems = !settings::IsEmpty(changes);
    if (setToDefault && (!file.empty() || hasItems || !subActions.empty())) {
        throw remote_actions::InvalidSyntaxException(
            TranslationInnards::Tr(Msg::CannotResetAndSetSimultaneously, 0));
    }
    if (!file.empty() && hasItems) {
        ThrowSimultaneous("--file", kItems);
    }
    // The first edit in the order they apply names them all.
    if (!file.empty() && !subActions.empty()) {
        ThrowSimultaneous("--file", subActions.begin()->first);
    }
    if (hasItems && !subActions.empty()) {
        ThrowSimultaneous(kItems, subActions.begin()->first);
    }
    return remote_actions::SetSettings::Create(GetServiceLocator(), argv[0], file, setToDefault,
                                               flags[1].second, flags[2].second, changes, subActions);
}

}  // namespace qel::control
