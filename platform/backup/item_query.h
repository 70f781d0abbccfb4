#pragma once
// The selection of stored objects by a query filter. A condition names "ObjectId" or a field of the
// object's record ("FileName", "DangerLevel", "DetectType", "DetectName", "CompoundObject", "AddTime",
// "FileSize", letter case ignored) with one of ==, !=, <, <=, >, >=, like (SQL's: "%" any run, "_" any
// one character, ASCII letter case ignored) and contains; the conditions join with AND and OR by levels
// as an event query's do. Numbers compare by value (a text of digits, and for the danger level and the
// detect type the value's name, count as the number), texts byte by byte in UTF-8; like and contains
// read a number as its decimal text. Immutable once made; any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "qel_common/backup/backup_storage.h"
#include "qel_common/events/query_filter.h"

namespace platform::backup {

class ItemQuery {
public:
    // sOk with the query of filter's conditions, or eInvalidArgument (traced at 300) for a column,
    // operator, connector, value or nesting outside the ones above.
    static result_t Make(ozu::ITracer* tracer, const qel::QueryFilter& filter, ItemQuery& query);

    bool Takes(const qel::BackupItem& item) const;

    struct Condition;

private:
    std::shared_ptr<const std::vector<Condition>> m_conditions;
    std::vector<qel::ExpressionToken> m_expression;
};

}  // namespace platform::backup
