#pragma once
// Query filters for the tests of the event queries, written as the conditions read:
//   Filter({Condition(u"EventType", u"=", Number(6)), Condition(u"EventType", u"=", Number(9), 0, u"OR")})

#include <cstdint>
#include <utility>
#include <vector>

#include "ozu/containers/optional.h"
#include "ozu/variant/variant.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/types/user_cred.h"

namespace vorn_test {

inline ozu::types::variant_t Number(std::uint32_t value) {
    return ozu::types::variant_t::Make<ozu::types::VariantType::UInt32>(value);
}

inline ozu::types::variant_t Text(const char* value) {
    return ozu::types::variant_t::Make<ozu::types::VariantType::String8>(ozu::types::string8_t(value));
}

inline qel::QueryRecord Condition(const char16_t* column, const char16_t* op, ozu::types::variant_t value,
                                  std::uint64_t level = 0, const char16_t* logicOp = u"AND") {
    qel::QueryRecord record;
    record.column = column;
    record.op = op;
    record.value = std::move(value);
    record.level = level;
    record.logicOp = logicOp;
    return record;
}

inline qel::QueryFilter Filter(std::vector<qel::QueryRecord> conditions, const char16_t* orderBy = u"") {
    qel::QueryFilter filter;
    for (auto& condition : conditions) {
        filter.conditions.push_back(std::move(condition));
    }
    filter.orderBy = orderBy;
    return filter;
}

// A caller with the uid and the role bits.
inline ozu::optional_t<qel::UserCred> Cred(std::uint32_t uid, std::uint32_t role) {
    qel::UserCred cred;
    cred.uid = uid;
    cred.role = static_cast<qel::Role::Type>(role);
    return cred;
}

}  // namespace vorn_test
