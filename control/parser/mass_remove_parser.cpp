// -B --mass-remove [--query <filter>]

#include <cstring>
#include <string>

#include "control/parser/filter_text.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "qel_common/tools/key_value/key_value.h"
#include "remote_actions/backup/mass_remove.h"

namespace qel::control {

// Turns the optional --query text into backup filter conditions and moves the filter into the
// removal action.
template <>
ParsedAction<kMassRemoveParser> ParserT<kMassRemoveParser>::Parse() const {
    QueryFilter filter;
    if (argc > 0) {
        if (std::strcmp(argv[0], "--query") != 0) {
            ThrowUnknownArgument(argv[0]);
        }
        // Follows the --query test, so a wrong first word is reported before a wrong word count.
        CheckWordCount(argc, 1, 2);
        // Without a filter every object goes.
        std::string text = argc == 2 ? argv[1] : "";
        // A filter of blanks alone becomes empty here and adds no condition, exactly as if none
        // were given.
        tools::TrimSpaces(text);
        if (!text.empty()) {
            AddFilterConditions<IBackupQueryParser>(GetServiceLocator(), text, filter);
        }
    }
    return remote_actions::MassRemove::Create(GetServiceLocator(), std::move(filter));
}

}  // namespace qel::control
