// -S --omsinfo --file <path>

#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "localization/tr_format.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "remote_actions/status/oms_info.h"

namespace qel::control {

template <>
ParsedAction<kOmsInfoParser> ParserT<kOmsInfoParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 2, 2);
    if (!Abbreviates(argv[0], "--file")) {
        throw remote_actions::InvalidSyntaxException(
            TrFormat(Msg::MissingRequiredParameterForArgument1, 0, "--file"));
    }
    // The report may name a file that does not exist yet; the command judges what is there.
    std::string path = argv[1];
    if (OZU_FAILED(GetAbsolutePath(path))) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get absolute path for " << argv[1]);
        throw remote_actions::InvalidPathException(
            TrFormat(Msg::InvalidPath1, 0, tools::EscapeControlCharacters(argv[1])));
    }
    return remote_actions::OmsInfo::Create(GetServiceLocator(), path);
}

}  // namespace qel::control
