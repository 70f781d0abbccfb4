#pragma once

// The selection and paging of an event query on an events database. Plain values that cross the
// control channel by copy; one thread at a time.

#include <cstdint>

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
    std::uint32_t lastCount = 0;     // kept for clients; the storer never reads it
    ozu::types::string16_t orderBy;  // a column, optionally a blank and a direction; empty: "EventId"
};

}  // namespace qel
