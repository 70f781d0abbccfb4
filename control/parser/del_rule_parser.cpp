// -F --del-rule [--name <string>] [--index <index>]

#include <cstdint>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/firewall_options.h"
#include "control/parser/parser.h"
#include "localization/translator.h"
#include "remote_actions/firewall/firewall_del_rule.h"

namespace qel::control {

template <>
ParsedAction<kFirewallDelRuleParser> ParserT<kFirewallDelRuleParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    std::string name;
    ozu::optional_t<std::uint32_t> index;
    FirewallOptions().Text("--name", name).Number("--index", index).Read(argc, argv, 0);
    if (name.empty() && !index) {
        throw remote_actions::InvalidSyntaxException(
            TranslationInnards::Tr(Msg::MissingRuleNameOrRuleIndex, 0));
    }
    // Both may be given: the rule at the index must then bear the name.
    return remote_actions::FirewallDelRule::Create(GetServiceLocator(), name, index);
}

}  // namespace qel::control
