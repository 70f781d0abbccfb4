/*
 * Turns a flat list of conditions into a parenthesised sequence of tokens. ConditionExpression
 * walks the list once, asks ConnectorOf how each condition after the first is joined, and compares
 * its level with the depth open so far. Condition tokens carry only an index, so the reader of the
 * result needs the same list.
 */
#include "qel_common/events/query_filter.h"

#include <string_view>

namespace qel {

std::optional<Connector> ConnectorOf(const QueryRecord& condition) {
    const std::u16string_view text = condition.logicOp.view();
    const auto is = [&](std::u16string_view word) {
        if (text.size() != word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Only the text is folded, so word must be given in upper case.
            const char16_t unit = text[i] >= u'a' && text[i] <= u'z' ? text[i] - u'a' + u'A' : text[i];
            if (unit != word[i]) {
                return false;
            }
        }
        return true;
    };
    if (is(u"AND")) {
        return Connector::And;
    }
    if (is(u"OR")) {
        return Connector::Or;
    }
    return std::nullopt;
}

std::vector<ExpressionToken> ConditionExpression(std::span<const QueryRecord> conditions) {
    std::vector<ExpressionToken> tokens;
    const auto open = [&](std::size_t count) { tokens.insert(tokens.end(), count, {ExpressionToken::Open}); };
    const auto close = [&](std::size_t count) {
        tokens.insert(tokens.end(), count, {ExpressionToken::Close});
    };
    const auto join = [&](Connector connector) { tokens.push_back({ExpressionToken::Join, connector}); };
    // The outer pair keeps the whole expression one operand of what it is joined to.
    open(2);
    // One connector a level open: the one that joins the conditions of the group at that level so far.
    std::vector<std::optional<Connector>> levels(1);
    for (std::size_t index = 0; index < conditions.size(); ++index) {
        const QueryRecord& condition = conditions[index];
        const std::size_t depth = static_cast<std::size_t>(condition.level);
        const std::size_t current = levels.size() - 1;
        const bool first = index == 0;
        // The optional is read directly, so each condition after the first must have a connector
        // that ConnectorOf knows.
        const Connector connector = first ? Connector::And : *ConnectorOf(condition);
        if (depth > current) {
            if (!first) {
                join(connector);
                levels.back() = connector;
            }
            open(depth - current);
            levels.resize(depth + 1);
        } else if (!first) {
            if (depth < current) {
                close(current - depth);
                levels.resize(depth + 1);
            }
            // At level 0, a, AND b, OR c becomes ((a AND b) OR (c)).
            if (levels.back() && *levels.back() != connector) {
                close(1);
                join(connector);
                open(1);
                if (levels.size() > 1) {
                    // The new connector now stands between two groups of the level above, so it
                    // becomes that level's connector too.
                    levels[levels.size() - 2] = connector;
                }
                levels.back().reset();
            } else {
                join(connector);
                levels.back() = connector;
            }
        }
        tokens.push_back({ExpressionToken::Condition, Connector::And, index});
    }
    // Closes one group for each level above 0 and then the outer pair; an empty list gives (()).
    close(levels.size() - 1 + 2);
    return tokens;
}

}  // namespace qel
