// -A --get-app-list [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/inventory/get_app_list.h"

namespace qel::control {

// Reads the JSON flag, which must be spelled out whole here, and passes it straight to the new
// action.
template <>
ParsedAction<kGetAppListParser> ParserT<kGetAppListParser>::Parse() const {
    return remote_actions::GetAppList::Create(GetServiceLocator(), ReadJsonFlag(argc, argv, Spelling::Whole));
}

}  // namespace qel::control
