// -F --add-rule [--name <string>] [--action <action>] [--protocol <proto>] [--direction <dir>]
//               [--remote <remote>] [--local <local>] [--at <index>]

#include <cstdint>
#include <string>

#include "control/parser/firewall_options.h"
#include "control/parser/parser.h"
#include "remote_actions/firewall/firewall_add_rule.h"

namespace qel::control {

template <>
ParsedAction<kFirewallAddRuleParser> ParserT<kFirewallAddRuleParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    std::string name;
    std::string action;
    std::string protocol;
    std::string direction;
    std::string remote;
    std::string local;
    ozu::optional_t<std::uint32_t> at;
    FirewallOptions()
        .Text("--name", name)
        .Text("--action", action)
        .Text("--protocol", protocol)
        .Text("--direction", direction)
        .Text("--remote", remote)
        .Text("--local", local)
        .Number("--at", at)
        .Read(argc, argv, 0);
    // Every word goes to the command as typed; it judges them.
    return remote_actions::FirewallAddRule::Create(GetServiceLocator(), name, action, protocol, direction,
                                                   remote, local, at.value_or(remote_actions::kNoPosition));
}

}  // namespace qel::control
