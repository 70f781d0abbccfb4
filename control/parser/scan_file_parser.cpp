// -T --scan-file <path>... [--action <action>]

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "localization/tr_format.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/tools/key_value/key_value.h"
#include "remote_actions/scans/scan_file.h"

namespace qel::control {

template <>
ParsedAction<kScanFileParser> ParserT<kScanFileParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Only the lower bound can fail. It does not promise a path, because the one word may be an
    // option.
    CheckWordCount(argc, 1, std::numeric_limits<int>::max());
    std::vector<std::string> paths;
    std::string action;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with("--")) {
            // Any prefix from "--" up to the full "--action" is accepted. Once a nonempty action
            // is held, a second one is thrown out as an unknown argument.
            if (!action.empty() || !Abbreviates(word, "--action")) {
                ThrowUnknownArgument(argv[i]);
            }
            // Moves i onto the value, so the loop's own step goes past it and the action is not
            // taken for a path as well.
            if (!tools::NextCommandLineValue(argc, argv, i, action)) {
                OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get detect action");
                throw remote_actions::InvalidSyntaxException(
                    TrFormat(Msg::MissingRequiredParameterForArgument1, 0, "--action"));
            }
            continue;
        }
        // The path is made absolute in place, so a copy is changed and the word as typed stays
        // available for the error text.
        std::string path = word;
        if (OZU_FAILED(GetAbsolutePath(path))) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get absolute path for " << word);
            throw remote_actions::InvalidPathException(
                TrFormat(Msg::InvalidPath1, 0, tools::EscapeControlCharacters(word)));
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "path: " << path);
        paths.push_back(std::move(path));
    }
    // Reached with no paths by "--action" and its value alone, which satisfy the word count.
    if (paths.empty()) {
        throw remote_actions::MissingRequiredParameter("<path>");
    }
    auto scan = CreateAction<remote_actions::ScanFile>(GetServiceLocator());
    scan->SetPathList(std::move(paths));
    // The action is passed on without being checked here, and is empty when the option was not
    // given.
    scan->SetAction(action);
    return scan;
}

}  // namespace qel::control
