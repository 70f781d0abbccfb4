#pragma once

// The selection and paging of a query on stored events or stored objects, and the expression its
// conditions make. Plain values that cross the control channel by copy; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ozu/containers/vector.h"
#include "ozu/strings/string.h"
#include "ozu/variant/variant.h"

namespace qel {

// One condition: column, operator and value, its nesting depth and how it joins the one before it.
struct QueryRecord {
    ozu::types::string16_t column;  // a column name of the events table
    ozu::types::string16_t op;      // for example "=" or "<>"
    ozu::types::variant_t value;
    std::uint64_t level = 0;         // 0 is the top level; deeper opens groups, shallower closes them
    ozu::types::string16_t logicOp;  // "AND" or "OR"; ignored on the first condition
};

struct QueryFilter {
    ozu::types::vector_t<QueryRecord> conditions;  // empty: every event
    std::uint32_t limit = 0xFFFFFFFF;
    std::uint32_t offset = 0;
    std::uint32_t lastCount = 0;     // the newest this many (0: all); the event storer never reads it
    ozu::types::string16_t orderBy;  // a column, optionally a blank and a direction; empty: "EventId"
};

// A caller's filter has at most this many conditions, none nested deeper than this, so that no caller
// can make a query arbitrarily long.
inline constexpr std::size_t kMaxQueryConditions = 256;
inline constexpr std::uint64_t kMaxQueryLevel = 8;

enum class Connector { And, Or };

// The connector a condition's logicOp names, "AND" or "OR" in any letter case; nothing for other text.
std::optional<Connector> ConnectorOf(const QueryRecord& condition);

// One piece of the expression that a list of conditions makes, read from left to right: an opening or a
// closing parenthesis, a connector, or the condition of that index.
struct ExpressionToken {
    enum Kind { Open, Close, Join, Condition } kind;
    Connector connector = Connector::And;  // of a Join
    std::size_t index = 0;                 // of a Condition
};

// The fully parenthesised expression of conditions whose connectors ConnectorOf knows (the first
// condition's is not read): a deeper condition opens groups and joins them with its connector, a
// shallower one closes them, and within a level a change of connector closes the group so far, so each
// level reads from left to right. Where connectors still meet unparenthesised, AND binds before OR.
std::vector<ExpressionToken> ConditionExpression(std::span<const QueryRecord> conditions);

}  // namespace qel
