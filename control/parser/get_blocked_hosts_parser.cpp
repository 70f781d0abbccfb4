// -H --get-blocked-hosts

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/host_blocker/get_blocked_hosts.h"

namespace qel::control {

// Creates the action for the blocked hosts only when no word follows the command, as there are no
// options to read.
template <>
ParsedAction<kGetBlockedHostsParser> ParserT<kGetBlockedHostsParser>::Parse() const {
    CheckWordCount(argc, 0, 0);
    return remote_actions::GetBlockedHosts::Create(GetServiceLocator());
}

}  // namespace qel::control
