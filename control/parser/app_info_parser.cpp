// -S --app-info [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/status/app_info.h"

namespace qel::control {

template <>
ParsedAction<kAppInfoParser> ParserT<kAppInfoParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Any leading part of "--json", the empty word, "-" and "--" included.
    return remote_actions::AppInfo::Create(GetServiceLocator(),
                                           ReadJsonFlag(argc, argv, Spelling::Abbreviated));
}

}  // namespace qel::control
