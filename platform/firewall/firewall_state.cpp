/*
 * Reads one packet filter table by running a save tool and turning the printed text into chains
 * with their rules. GetState picks the tool by address family, checks the table name, runs the
 * tool and passes its output to ParseSavedTable. That function walks the lines, and AddRule
 * attaches each rule to a chain declared earlier in the same text. The result is built aside and
 * moved into the caller's state as the last step, so a failure leaves that state as it was.
 */
#include "platform/firewall/firewall_state.h"

#include <algorithm>
#include <vector>

#include "qel_common/tools/process_runner/process_runner.h"

namespace platform {
namespace {

using qel::firewall::Chain;
using qel::firewall::Rule;
using Words = ozu::types::vector_t<ozu::types::string8_t>;

constexpr std::size_t kMaxTableName = 32;
constexpr auto kToolTimeLimit = std::chrono::seconds(30);

// The words of a rule as the tool wrote them: a quoted word keeps its quotes and escapes, so that the
// rule reads as it was saved.
bool SplitWords(std::string_view text, std::vector<std::string_view>& words) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t start = at;
        bool quoted = false;
        for (; at < text.size() && (quoted || text[at] != ' '); ++at) {
            // A backslash takes the next character with it, inside quotes or out, so an escaped
            // quote does not end the word: "a \" b" stays one word. A backslash that ends the text
            // counts as an ordinary character.
            if (text[at] == '\\' && at + 1 < text.size()) {
                ++at;
            } else if (text[at] == '"') {
                quoted = !quoted;
            }
        }
        // The text ended inside an open quote. Words found before it are already in the list, so a
        // caller must drop the list on false.
        if (quoted) {
            return false;
        }
        // The words are views into the line and live only as long as it does; AddRule copies them
        // with Text before they go into a rule.
        words.push_back(text.substr(start, at - start));
    }
    return true;
}

ozu::types::string8_t Text(std::string_view word) {
    return ozu::types::string8_t(word.data(), word.size());
}

// "-A <chain> <matches> [-j|-g <target...>]" into the chain's rules.
bool AddRule(std::string_view line, qel::firewall::State& state) {
    std::vector<std::string_view> words;
    if (!SplitWords(line, words) || words.size() < 2 || words[0] != "-A") {
        return false;
    }
    // The chain must already have been declared by a ':' line, or the rule and with it the whole
    // table is refused.
    const auto chain =
        std::find_if(state.begin(), state.end(), [&](const Chain& c) { return c.name.view() == words[1]; });
    if (chain == state.end()) {
        return false;
    }
    Rule rule;
    std::size_t i = 2;
    // "-A INPUT -p tcp -j ACCEPT" gives the matches "-p" and "tcp" and the target "ACCEPT". A rule
    // without -j or -g is valid and keeps an empty target.
    for (; i < words.size() && words[i] != "-j" && words[i] != "-g"; ++i) {
        rule.matches.push_back(Text(words[i]));
    }
    if (i < words.size()) {
        rule.isGoto = words[i] == "-g";
        if (i + 1 == words.size()) {
            return false;
        }
        for (++i; i < words.size(); ++i) {
            rule.target.push_back(Text(words[i]));
        }
    }
    chain->rules.push_back(std::move(rule));
    return true;
}

// The name becomes an argument of the tool, and letters alone mean it can never start with '-' and
// be read as an option.
bool IsTableName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxTableName &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

result_t RunTool(const char* const* argv, ozu::types::string8_t& output) {
    qel::tools::ProcessRunner runner;
    runner.path = argv[0];
    runner.argv = argv;
    runner.output = &output;
    runner.timeLimit = kToolTimeLimit;
    runner.reportStartFailure = true;
    return runner.Run();
}

}  // namespace

result_t ParseSavedTable(std::string_view text, const std::string& table, qel::firewall::State& state) {
    qel::firewall::State parsed;
    bool inTable = false;
    bool committed = false;
    while (!text.empty()) {
        // Without a newline, find gives npos and both minimums fall back to the size: for a last
        // line "COMMIT" end is 6 and 6 characters are removed, not 7.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Skipped before the check for a committed table, so comments and empty lines may still
        // follow COMMIT.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (committed) {
            return ozu::eSyntaxError;  // one table only
        }
        if (!inTable) {
            if (line != "*" + table) {
                return ozu::eSyntaxError;
            }
            inTable = true;
        } else if (line == "COMMIT") {
            committed = true;
        } else if (line.front() == ':') {
            // ":<chain> <policy> [<packets>:<bytes>]"
            const std::size_t blank = line.find(' ');
            // In ":INPUT ACCEPT [0:0]" the blank is at 6, which gives the 5 characters "INPUT"; a
            // blank at 1 would mean an empty name. The policy and the counters are not kept.
            if (blank == 1 || blank == std::string_view::npos) {
                return ozu::eSyntaxError;
            }
            Chain chain;
            chain.name = Text(line.substr(1, blank - 1));
            parsed.push_back(std::move(chain));
        } else if (!AddRule(line, parsed)) {
            return ozu::eSyntaxError;
        }
    }
    // A table that holds nothing is saved as nothing at all.
    if (inTable && !committed) {
        return ozu::eSyntaxError;
    }
    state = std::move(parsed);
    return ozu::sOk;
}

FirewallState::FirewallState(FirewallTools tools) : m_tools(std::move(tools)) {}

result_t FirewallState::GetState(qel::types::IPAddressFamily::Type family, const ozu::types::string8_t& table,
                                 qel::firewall::State& state) const {
    const char* tool = family == qel::types::IPAddressFamily::IPv4   ? m_tools.ipv4
                       : family == qel::types::IPAddressFamily::IPv6 ? m_tools.ipv6
                                                                     : nullptr;
    // A std::string copy gives the null-terminated text that argv points into, so it has to
    // outlive the run.
    const std::string name(table.data(), table.size());
    if (tool == nullptr || !IsTableName(name)) {
        return ozu::eInvalidArgument;
    }
    const char* const argv[] = {tool, "-t", name.c_str(), nullptr};
    ozu::types::string8_t output;
    const result_t ran = m_tools.run ? m_tools.run(argv, output) : RunTool(argv, output);
    if (OZU_FAILED(ran)) {
        return ran;
    }
    return ParseSavedTable(output.view(), name, state);
}

result_t CreateFirewallState(FirewallTools tools, qel::firewall::IFirewallState** out) {
    *out = new ozu::Object<FirewallState, ozu::SimpleObjectFactory>(std::move(tools));
    return ozu::sOk;
}

}  // namespace platform
