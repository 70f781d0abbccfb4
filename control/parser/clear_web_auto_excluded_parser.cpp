// -N --clear-web-auto-excluded

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/network/network_clear_web_auto.h"

namespace qel::control {

// Holds the command to zero arguments, then creates the clear action, which gets nothing beyond
// the service locator.
template <>
ParsedAction<kClearWebAutoExcludedParser> ParserT<kClearWebAutoExcludedParser>::Parse() const {
    CheckWordCount(argc, 0, 0);
    return CreateAction<remote_actions::NetworkClearWebAuto>(GetServiceLocator());
}

}  // namespace qel::control
