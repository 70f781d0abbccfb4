#pragma once

// The grammar of filter texts (doc/filter_text.md): conditions "field operator value" joined by AND
// and OR, AND before OR, with parentheses, turned into the conditions of a query filter with their
// nesting levels and connectors. One engine serves every filter text parser; a field table says which
// fields a text may name and how each one's values are written. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ozu/rtl/result.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/types/enum_names.h"

namespace platform::filter {

// What the value of a field becomes.
enum class ValueKind {
    Number,        // a whole decimal number an integer, any other value a text
    NumberOrTime,  // as Number, and a local time "YYYY-MM-DD hh:mm:ss" a time
    Text,          // a text
    Unsigned,      // an unsigned decimal number, nothing else
    EnumValue,     // a value name of the field's enumeration (letter case ignored) or its number
    Truth,         // Yes or No (letter case ignored), 1 or 0
    Time,          // a local time "YYYY-MM-DD hh:mm:ss", nothing else
};

struct Field {
    std::string_view name;
    ValueKind kind;
    qel::types::EnumId enumeration = qel::types::EnumId::Bool;  // of EnumValue
};

// The fields a text may name, matched with letter case: the listed ones, then the value names of
// the enumeration `moreFields`, when there is one, each of the kind `moreFieldsKind`.
struct FieldTable {
    std::span<const Field> fields;
    std::optional<qel::types::EnumId> moreFields;
    ValueKind moreFieldsKind = ValueKind::Text;
};

// The bounds of the stores that apply the filters: a text gives at most this many conditions, none
// deeper than this level.
inline constexpr std::size_t kMaxConditions = 256;
inline constexpr std::uint64_t kMaxLevel = 8;

// Appends the conditions of `text` to `filter`: sOk; a text of blanks only has none. A text that the
// grammar or the table refuses gives eInvalidArgument with `filter` as it was and the failing part of
// the text in `error`; exhausted memory gives eOutOfMemory.
result_t ParseFilterText(const FieldTable& table, std::string_view text, qel::QueryFilter& filter,
                         std::string& error);

}  // namespace platform::filter
