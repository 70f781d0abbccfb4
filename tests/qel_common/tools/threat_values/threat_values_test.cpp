/*
 * Feeds numeric codes to the threat value converters and compares the results as plain integers,
 * so the tables pin the exact numbers; it also checks which task type names count as on-demand.
 */
#include "qel_common/tools/threat_values/threat_values.h"

#include <gtest/gtest.h>

#include <utility>

namespace qel::tools {
namespace {

// Codes 99 and 101, on either side of the listed 100, fall to 7, the same result as code 8.
TEST(ThreatValues, TheEngineThreatTypeGivesTheDetectType) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 3},  {1, 1},  {2, 2},  {3, 3},  {4, 4},  {5, 5},   {6, 0},  {7, 6},   {8, 7},
        {23, 3}, {50, 3}, {52, 3}, {70, 3}, {90, 1}, {100, 3}, {99, 7}, {101, 7}, {0xFFFFFFFF, 7},
    };
    for (const auto& [code, detectType] : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(ConvertDetectType(code)), detectType) << code;
    }
}

// The offset grows at the gap: 10 gives 10 - 1 = 9, 11 gives 0, 12 gives 12 - 2 = 10 and 21 gives
// 21 - 2 = 19.
TEST(ThreatValues, TheEngineReasonGivesTheProductReason) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {10, 9}, {11, 0}, {12, 10}, {21, 19}, {22, 0},
    };
    for (const auto& [code, reason] : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(ConvertNonCuredReason(code)), reason) << code;
    }
}

TEST(ThreatValues, TheEngineObjectTypeGivesTheObjectKind) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x0, 0},     {0x2001, 1}, {0x5002, 5},   {0x5003, 0},
        {0x5004, 12}, {0x6003, 9}, {0x10002, 11}, {0x10006, 13},
    };
    for (const auto& [code, kind] : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(ConvertObjectType(static_cast<threats::ObjectType::Type>(code))),
                  kind)
            << code;
    }
}

// The near misses differ in case, in a trailing space or, as with "Updates", by one letter after a
// listed name.
TEST(ThreatValues, OnDemandTaskTypesAreComparedExactly) {
    for (const char16_t* type :
         {u"ODS", u"Update", u"Rollback", u"ODFIM", u"ContainerScan", u"InventoryScan"}) {
        EXPECT_TRUE(IsOnDemandTaskType(type));
    }
    for (const char16_t* type : {u"OAS", u"ods", u"ODS ", u"", u"Updates"}) {
        EXPECT_FALSE(IsOnDemandTaskType(type));
    }
}

}  // namespace
}  // namespace qel::tools
