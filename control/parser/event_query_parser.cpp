// -E --query [<filter>] [-n <number>] [--db <db-file>] [--file <file>] [--json]

#include <cstdint>
#include <string>
#include <string_view>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/filter_text.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "localization/tr_format.h"
#include "qel_common/tools/key_value/key_value.h"
#include "remote_actions/events/event_query.h"

namespace qel::control {

template <>
ParsedAction<kEventQueryParser> ParserT<kEventQueryParser>::Parse() const {
    std::string outputFile;
    std::string databaseFile;
    std::string count;
    EventFilterWords words;
    bool json = false;
    // An option counts as given once it has a non-empty value; until then it may be given again.
    const auto value = [&](int& i, const char* option, const char* failure) {
        std::string read;
        if (!tools::NextCommandLineValue(argc, argv, i, read)) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, failure);
            throw remote_actions::InvalidSyntaxException(
                TrFormat(Msg::MissingRequiredParameterForArgument1, 0, option));
        }
        return read;
    };
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.starts_with("--")) {
            if (outputFile.empty() && Abbreviates(word, "--file")) {
                outputFile = value(i, "--file", "Cannot get file option");
            } else if (databaseFile.empty() && Abbreviates(word, "--db")) {
                databaseFile = value(i, "--db", "Cannot get db option");
            } else if (Abbreviates(word, "--json")) {
                json = true;
            } else {
                ThrowUnknownArgument(argv[i]);
            }
        } else if (count.empty() && (word == "-n" || word == "-" || word.empty())) {
            count = value(i, "-n", "Cannot get -n option");
        } else {
            words.Add(word);
        }
    }
    QueryFilter filter;
    // The count is read once every word is taken, so that a wrong word is reported first.
    if (!count.empty()) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "-n:" << count);
        filter.lastCount = ReadOptionNumber<std::uint32_t>("-n", count);
    }
    words.AddConditions(GetTracer(), GetServiceLocator(), filter);
    return remote_actions::EventQuery::Create(GetServiceLocator(), outputFile, databaseFile, filter, json);
}

}  // namespace qel::control
