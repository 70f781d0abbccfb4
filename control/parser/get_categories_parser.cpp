// -A --get-categories [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/inventory/get_categories.h"

namespace qel::control {

// Creates the categories action with the JSON flag, the one option read here; Spelling::Whole asks
// for the full word --json.
template <>
ParsedAction<kGetCategoriesParser> ParserT<kGetCategoriesParser>::Parse() const {
    return remote_actions::GetCategories::Create(GetServiceLocator(),
                                                 ReadJsonFlag(argc, argv, Spelling::Whole));
}

}  // namespace qel::control
