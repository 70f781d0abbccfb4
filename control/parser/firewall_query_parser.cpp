// -F --query

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/firewall/firewall_query.h"

namespace qel::control {

// Refuses the first word given as an unknown argument; with none, creates the firewall query
// action, which takes no options.
template <>
ParsedAction<kFirewallQueryParser> ParserT<kFirewallQueryParser>::Parse() const {
    if (argc > 0) {
        ThrowUnknownArgument(argv[0]);
    }
    return remote_actions::FirewallQuery::Create(GetServiceLocator());
}

}  // namespace qel::control
