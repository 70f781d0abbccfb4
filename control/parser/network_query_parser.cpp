// -N --query [auto|ux|user]

#include <string>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/network/network_query.h"

namespace qel::control {

template <>
ParsedAction<kNetworkQueryParser> ParserT<kNetworkQueryParser>::Parse() const {
    CheckWordCount(argc, 0, 1);
    // The command judges the kind; none means every kind.
    return remote_actions::NetworkQuery::Create(GetServiceLocator(), argc == 1 ? argv[0] : std::string());
}

}  // namespace qel::control
