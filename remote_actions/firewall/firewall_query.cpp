/*
 * Prints the service's firewall tables as text. Exec gets the firewall interface from the remote
 * locator and has PrintTable read each table and write its lines into one stream, with PrintRule
 * filling in the rule part. A failed read throws, so the caller gets the whole listing or none.
 */
#include "remote_actions/firewall/firewall_query.h"

#include <sstream>
#include <string_view>

#include "control/create_action/create_action.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/protection/firewall_state.h"

namespace qel::remote_actions {
namespace {

using Words = ozu::types::vector_t<ozu::types::string8_t>;

// Borrows the characters, so the view must not outlive text; the explicit length needs no
// terminating null.
std::string_view View(const ozu::types::string8_t& text) {
    return {text.data(), text.size()};
}

void Join(std::ostream& out, const Words& words) {
    // Empty before the first word, so spaces fall only between words and an empty list prints
    // nothing.
    const char* separator = "";
    for (const ozu::types::string8_t& word : words) {
        out << separator << View(word);
        separator = " ";
    }
}

// The rule as one line's text: its target alone, or its matches, target and notes.
void PrintRule(std::ostream& out, const firewall::Rule& rule) {
    if (rule.targetOnly) {
        Join(out, rule.target);
        return;
    }
    Join(out, rule.matches);
    if (!rule.target.empty()) {
        // The space is left out when no matches were printed before it. A goto target is marked
        // -g, a jump -j.
        out << (rule.matches.empty() ? "" : " ") << (rule.isGoto ? "-g " : "-j ");
        Join(out, rule.target);
    }
    if (!rule.tag.empty()) {
        out << " tag " << View(rule.tag);
    }
    if (!rule.extra.empty()) {
        out << ' ' << View(rule.extra);
    }
    if (!rule.name.empty()) {
        out << " name " << View(rule.name);
    }
    if (!rule.zone.empty()) {
        out << " zone " << View(rule.zone);
    }
}

void PrintTable(std::ostream& out, const firewall::IFirewallState& firewall,
                types::IPAddressFamily::Type family, std::string_view familyText, const char* table) {
    firewall::State state;
    OZU_CHECK_RESULT(firewall.GetState(family, ozu::types::string8_t(table), state),
                     "Cannot get firewall state");
    // Empty tables and chains get a line of their own, such as "ipv4 nat empty", so they can be
    // told from ones left out.
    if (state.empty()) {
        out << familyText << ' ' << table << " empty\n";
        return;
    }
    for (const firewall::Chain& chain : state) {
        if (chain.rules.empty()) {
            out << familyText << ' ' << table << ' ' << View(chain.name) << " empty\n";
        }
        for (const firewall::Rule& rule : chain.rules) {
            // Every rule line repeats family, table and chain, so it can be read or filtered
            // alone.
            out << familyText << ' ' << table << ' ' << View(chain.name) << ' ';
            PrintRule(out, rule);
            out << '\n';
        }
    }
}

}  // namespace

ozu::objptr_t<IAction> FirewallQuery::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<FirewallQuery>(locator);
}

CommandResult FirewallQuery::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<firewall::IFirewallState> firewall;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, firewall.Ref()), "Cannot get IFirewallState");
    std::ostringstream text;
    // The output order is fixed: filter, mangle and nat for IPv4, then the same for IPv6.
    for (const auto& [family, familyText] :
         {std::pair{types::IPAddressFamily::IPv4, "ipv4"}, std::pair{types::IPAddressFamily::IPv6, "ipv6"}}) {
        for (const char* table : {"filter", "mangle", "nat"}) {
            PrintTable(text, *firewall, family, familyText, table);
        }
    }
    std::string result = text.str();
    // Drops only the last line's newline; the empty check comes first because back() on an empty
    // string is undefined.
    if (!result.empty() && result.back() == '\n') {
        result.pop_back();
    }
    return {std::move(result), ozu::sOk};
}

}  // namespace qel::remote_actions
