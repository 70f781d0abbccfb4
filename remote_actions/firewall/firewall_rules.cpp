/*
 * Finds the one packet rule that an index or a name selects, and throws a TaskManagementException
 * when there is none or the name is ambiguous.
 */
#include "remote_actions/firewall/firewall_rules.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/text/convert.h"

namespace qel::remote_actions {
namespace {

[[noreturn]] void ThrowRuleNotFound() {
    throw TaskManagementException(TranslationInnards::Tr(Msg::PacketRuleNotFound, 0));
}

}  // namespace

std::uint32_t FindPacketRule(const ozu::types::vector_t<settings::PacketRule>& rules, const std::string& name,
                             const ozu::optional_t<std::uint32_t>& index) {
    const ozu::types::string16_t wanted = ozu::text::NativeToUtf16(name);
    if (index) {
        // The bounds test must come first, as it guards the element access. An empty name is not
        // compared.
        if (*index >= rules.size() || (!name.empty() && rules[*index].name != wanted)) {
            ThrowRuleNotFound();
        }
        return *index;
    }
    ozu::optional_t<std::uint32_t> found;
    // The scan goes on after a match to detect duplicates: among A, B, A the name B gives 1, while
    // A throws.
    for (std::uint32_t i = 0; i < rules.size(); ++i) {
        if (rules[i].name != wanted) {
            continue;
        }
        if (found) {
            throw TaskManagementException(TrFormat(Msg::TooManyPacketRulesWithName1, 0, name));
        }
        found = i;
    }
    if (!found) {
        ThrowRuleNotFound();
    }
    return *found;
}

}  // namespace qel::remote_actions
