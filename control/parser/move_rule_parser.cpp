// -F --move-rule [--name <string>] [--index <index>] [--at <index>]

#include <cstdint>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/firewall_options.h"
#include "control/parser/parser.h"
#include "localization/translator.h"
#include "remote_actions/firewall/firewall_move_rule.h"

namespace qel::control {

// Reads three options through one FirewallOptions table, insists on a rule name or index, and
// creates the move action from them.
template <>
ParsedAction<kFirewallMoveRuleParser> ParserT<kFirewallMoveRuleParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    std::string name;
    ozu::optional_t<std::uint32_t> index;
    ozu::optional_t<std::uint32_t> at;
    FirewallOptions().Text("--name", name).Number("--index", index).Number("--at", at).Read(argc, argv, 0);
    // Asks whether an index is present, not whether it is nonzero, so --index 0 is enough. Giving
    // --at alone is refused, as it selects no rule.
    if (name.empty() && !index) {
        throw remote_actions::InvalidSyntaxException(
            TranslationInnards::Tr(Msg::MissingRuleNameOrRuleIndex, 0));
    }
    // Without --at the action receives kNoPosition as the target.
    return remote_actions::FirewallMoveRule::Create(GetServiceLocator(), name, index,
                                                    at.value_or(remote_actions::kNoPosition));
}

}  // namespace qel::control
