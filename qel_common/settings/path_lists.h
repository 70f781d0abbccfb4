/*
 * Pairs two plain aggregates with compile-time descriptions of their members. Each struct supplies
 * the default values, and its ozu::meta::Described specialization gives the type an id, a name and
 * a tuple tying members to text names. Struct and tuple are kept by hand in the same order, so a
 * change to one needs the same change in the other.
 */
#pragma once

// Two records of the task-manager platform that the product only converts and copies whole: lists
// of paths with their switches and limits. Members are named by position. Plain values; one thread
// at a time.

#include <cstdint>

#include "ozu/meta/describe.h"
#include "qel_common/settings/scan_scope.h"

namespace qel::settings {

// A default record is not all zero: flag3 starts true and number1 starts at 3, so clearing it to
// zeros gives different content from a new one.
struct PathListsRecord {
    bool flag1 = false;
    Masks list1;
    bool flag2 = false;
    Masks list2;
    bool flag3 = true;
    uint32_t number1 = 3;
    bool flag4 = false;
    bool flag5 = false;
    uint32_t number2 = 0;
    Masks list3;
};

struct FlaggedListRecord {
    bool flag1 = false;
    Masks list1;
    bool flag2 = false;
    bool flag3 = false;
    uint32_t number1 = 0;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::PathListsRecord> {
    using T = qel::settings::PathListsRecord;
    static constexpr ozu::types::serid_t kId = 0x31199388;
    static constexpr const char* kName = "qel::settings::PathListsRecord";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, flag1, "Flag1"),     OZU_META_NAMED_FIELD(T, list1, "List1"),
                   OZU_META_NAMED_FIELD(T, flag2, "Flag2"),     OZU_META_NAMED_FIELD(T, list2, "List2"),
                   OZU_META_NAMED_FIELD(T, flag3, "Flag3"),     OZU_META_NAMED_FIELD(T, number1, "Number1"),
                   OZU_META_NAMED_FIELD(T, flag4, "Flag4"),     OZU_META_NAMED_FIELD(T, flag5, "Flag5"),
                   OZU_META_NAMED_FIELD(T, number2, "Number2"), OZU_META_NAMED_FIELD(T, list3, "List3")};
};

// FlaggedListRecord reuses texts such as "Flag1" and "List1" from PathListsRecord, so a member
// name identifies a member only together with its record type.
template <>
struct ozu::meta::Described<qel::settings::FlaggedListRecord> {
    using T = qel::settings::FlaggedListRecord;
    static constexpr ozu::types::serid_t kId = 0xB1951C0B;
    static constexpr const char* kName = "qel::settings::FlaggedListRecord";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, flag1, "Flag1"), OZU_META_NAMED_FIELD(T, list1, "List1"),
                   OZU_META_NAMED_FIELD(T, flag2, "Flag2"), OZU_META_NAMED_FIELD(T, flag3, "Flag3"),
                   OZU_META_NAMED_FIELD(T, number1, "Number1")};
};
