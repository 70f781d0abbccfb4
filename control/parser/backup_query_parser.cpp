// -B --query [<filter>] [-n <limit>] [--json]

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/filter_text.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "localization/tr_format.h"
#include "qel_common/tools/key_value/key_value.h"
#include "remote_actions/backup/backup_query.h"

namespace qel::control {

template <>
ParsedAction<kBackupQueryParser> ParserT<kBackupQueryParser>::Parse() const {
    // The words may come in any order; the filter text is only collected in the loop and turned
    // into conditions after it.
    QueryFilter filter;
    std::string text;
    std::optional<std::uint32_t> count;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--json") {
            json = true;
        } else if (word.starts_with("-n")) {
            // The optional tells "not given" from a given 0, so a second -n is refused even after
            // "-n 0".
            if (count) {
                throw remote_actions::InvalidSyntaxException(TrFormat(Msg::OneArgumentAllowed1, 0, "-n"));
            }
            count = ReadOptionNumber<std::uint32_t>("-n", TakeOptionValue(argc, argv, i, "-n"));
        } else if (word.starts_with('-')) {
            ThrowUnknownArgument(argv[i]);
        } else if (!text.empty()) {
            // Only one filter word is accepted, so a filter with spaces must arrive as a single
            // argument.
            ThrowUnknownArgument(argv[i]);
        } else {
            text = word;
        }
    }
    // Without -n every matching object is listed.
    filter.lastCount = count.value_or(0);
    // Trimming comes before the empty check, so a filter of spaces alone adds no conditions, just
    // like a missing one.
    tools::TrimSpaces(text);
    if (!text.empty()) {
        AddFilterConditions<IBackupQueryParser>(GetServiceLocator(), text, filter);
    }
    return remote_actions::BackupQuery::Create(GetServiceLocator(), std::move(filter), json);
}

}  // namespace qel::control
