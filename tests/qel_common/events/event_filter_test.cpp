/*
 * Checks what a new event filter excludes, how naming an event type moves it between the filter's
 * two lists, and when a field value counts as equal to a condition. The list tests compare
 * complete contents, so order and duplicates matter as well as membership. The equality rules are
 * one table of value pairs, each tried in both directions. Its number rows fix which conversions
 * take place before two values of different types are compared.
 */
#include "qel_common/events/event_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ozu/rtl/object.h"

namespace qel {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;
using types::EventName;

// Copies the list into a std::vector so that it can be compared with the literal lists below in a
// single expectation.
std::vector<EventName::Type> Types(const ozu::types::vector_t<EventName::Type>& list) {
    return {list.begin(), list.end()};
}

// A new filter asks for no type in particular but already excludes eight. Both the members and
// their order are fixed, so adding one to the defaults means changing this list.
TEST(EventFilterTest, NewFilterLeavesOutTheHighVolumeTypesInOrder) {
    const EventFilter filter;
    EXPECT_TRUE(filter.eventTypes.empty());
    EXPECT_TRUE(filter.fields.empty());
    EXPECT_EQ(Types(filter.excludedEventTypes),
              (std::vector<EventName::Type>{EventName::UpdateProgressChanged, EventName::ODSProgressChanged,
                                            EventName::ObjectProcessingStarted, EventName::MorletUpdateDone,
                                            EventName::FileUpdateFinished, EventName::UpdateMessage,
                                            EventName::MoroServerReinit, EventName::DriveUnblocked}));
    // The first and last entries are also checked by number, because renumbering the enumeration
    // would leave the comparison by name passing.
    EXPECT_EQ(static_cast<std::uint32_t>(filter.excludedEventTypes[0]), 42u);
    EXPECT_EQ(static_cast<std::uint32_t>(filter.excludedEventTypes[7]), 160u);
}

// The flag decides only whether the type is added to eventTypes; the type leaves the exclusions
// either way. Adding the same type twice keeps both entries, so eventTypes is not a set.
TEST(EventFilterTest, AddEventTypeTakesTheTypeOutOfTheExclusions) {
    EventFilter filter;
    filter.excludedEventTypes.push_back(EventName::ODSProgressChanged);  // listed twice now
    filter.AddEventType(EventName::ODSProgressChanged, true);
    filter.AddEventType(EventName::TaskStateChanged, true);
    filter.AddEventType(EventName::TaskStateChanged, true);
    // With false, DriveUnblocked is no longer excluded but is not asked for by name either.
    filter.AddEventType(EventName::DriveUnblocked, false);
    EXPECT_EQ(Types(filter.eventTypes),
              (std::vector<EventName::Type>{EventName::ODSProgressChanged, EventName::TaskStateChanged,
                                            EventName::TaskStateChanged}));
    // The exclusions start with eight entries and one more is pushed, giving nine. Both copies of
    // ODSProgressChanged go, then DriveUnblocked, which leaves six in their former order. Removing
    // just the first match would leave the pushed copy behind.
    EXPECT_EQ(
        Types(filter.excludedEventTypes),
        (std::vector<EventName::Type>{EventName::UpdateProgressChanged, EventName::ObjectProcessingStarted,
                                      EventName::MorletUpdateDone, EventName::FileUpdateFinished,
                                      EventName::UpdateMessage, EventName::MoroServerReinit}));
}

// An object whose identity is all that matters.
class Thing final : public ozu::IObject {
public:
    // The count is a constant because the objects live on the test's stack, and a release must not
    // destroy them.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ozu::result_t QueryInterface(ozu::iid_t, void**) override { return ozu::eNoInterface; }
};

// Empty, null, numbers, times, objects, narrow text, wide text and bytes are separate kinds, and
// no row finds values of two kinds equal. Within the numbers the type may differ, and a byte range
// and a blob compare by content. A reference is compared through the value it points to.
TEST(EventFilterTest, FieldValueEqualityTable) {
    Thing a;
    Thing b;
    // kBytes and the blob hold the same content in different storage, and kOther differs only in
    // its last byte, so a comparison of length or of the first bytes alone would fail the table.
    static const unsigned char kBytes[] = {1, 2, 3};
    static const unsigned char kOther[] = {1, 2, 4};
    const ozu::types::blob_t blob{1, 2, 3};
    const std::int64_t ticks = 132000000000000000;
    // The table takes the addresses of narrow, five and blob, so they are declared before it and
    // have to outlive it.
    const ozu::types::string8_t narrow("5");
    const std::uint32_t five = 5;

    // Integers behave as under the usual C++ conversions. For i32 and u32 the comparison is made
    // in 32 bits, where -1 is 0xFFFFFFFF and equals the maximum. Against an i64 the -1 is widened
    // with its sign and differs from 4294967295. The 8-bit pair is widened to int first, so -1 and
    // 255 differ. For 2.5 against 2 the integer must become a double, since cutting the double to
    // an integer would make them equal.
    const struct {
        const char* what;
        variant_t event;
        variant_t condition;
        bool equal;
    } cases[] = {
        {"empty only equals empty", variant_t(), variant_t(), true},
        {"empty is not null", variant_t(), variant_t::Make<VariantType::Null>(), false},
        {"null equals null", variant_t::Make<VariantType::Null>(), variant_t::Make<VariantType::Null>(),
         true},
        {"u32 5 equals i64 5", variant_t::Make<VariantType::Int64>(int64_t{5}),
         variant_t::Make<VariantType::UInt32>(5u), true},
        {"bool true equals i32 1", variant_t::Make<VariantType::Bool>(true),
         variant_t::Make<VariantType::Int32>(1), true},
        {"u8 200 equals i16 200", variant_t::Make<VariantType::UInt8>(uint8_t{200}),
         variant_t::Make<VariantType::Int16>(int16_t{200}), true},
        {"i8 -1 is not u8 255", variant_t::Make<VariantType::Int8>(int8_t{-1}),
         variant_t::Make<VariantType::UInt8>(uint8_t{255}), false},
        {"i32 -1 equals u32 max by bit pattern", variant_t::Make<VariantType::Int32>(-1),
         variant_t::Make<VariantType::UInt32>(0xFFFFFFFFu), true},
        {"i32 -1 is not i64 u32 max", variant_t::Make<VariantType::Int32>(-1),
         variant_t::Make<VariantType::Int64>(int64_t{0xFFFFFFFF}), false},
        {"i64 -1 equals u64 max", variant_t::Make<VariantType::Int64>(int64_t{-1}),
         variant_t::Make<VariantType::UInt64>(~uint64_t{0}), true},
        {"double 2.0 equals u32 2", variant_t::Make<VariantType::Double>(2.0),
         variant_t::Make<VariantType::UInt32>(2u), true},
        {"double 2.5 is not i32 2", variant_t::Make<VariantType::Double>(2.5),
         variant_t::Make<VariantType::Int32>(2), false},
        {"number is not its text", variant_t::Make<VariantType::UInt32>(5u),
         variant_t::Make<VariantType::String8>("5"), false},
        {"time equals the same ticks", variant_t::Make<VariantType::DateTime>(ticks),
         variant_t::Make<VariantType::DateTime>(ticks), true},
        {"time is not a number", variant_t::Make<VariantType::DateTime>(ticks),
         variant_t::Make<VariantType::Int64>(ticks), false},
        {"same object", variant_t::Make<VariantType::Object>(&a), variant_t::Make<VariantType::Object>(&a),
         true},
        {"other object", variant_t::Make<VariantType::Object>(&a), variant_t::Make<VariantType::Object>(&b),
         false},
        {"same narrow text", variant_t::Make<VariantType::String8>("x"),
         variant_t::Make<VariantType::String8>("x"), true},
        {"narrow text is case sensitive", variant_t::Make<VariantType::String8>("x"),
         variant_t::Make<VariantType::String8>("X"), false},
        {"narrow prefix differs", variant_t::Make<VariantType::String8>("x"),
         variant_t::Make<VariantType::String8>("xy"), false},
        {"narrow is never wide", variant_t::Make<VariantType::String8>("5"),
         variant_t::Make<VariantType::String16>(u"5"), false},
        {"same wide text", variant_t::Make<VariantType::String16>(u"t"),
         variant_t::Make<VariantType::String16>(u"t"), true},
        {"empty wide texts", variant_t::Make<VariantType::String16>(u""),
         variant_t::Make<VariantType::String16>(u""), true},
        {"byte range equals blob", variant_t::Make<VariantType::ByteRange>(kBytes, kBytes + 3),
         variant_t::Make<VariantType::Blob>(blob), true},
        {"other bytes", variant_t::Make<VariantType::ByteRange>(kBytes, kBytes + 3),
         variant_t::Make<VariantType::ByteRange>(kOther, kOther + 3), false},
        {"empty structures", variant_t::Make<VariantType::Struct>(), variant_t::Make<VariantType::Struct>(),
         true},
        {"reference to a text", variant_t::Make<VariantType::Pointer + VariantType::String8>(&narrow),
         variant_t::Make<VariantType::String8>("5"), true},
        {"reference to a number", variant_t::Make<VariantType::UInt64>(uint64_t{5}),
         variant_t::Make<VariantType::Pointer + VariantType::UInt32>(&five), true},
        {"reference to a blob", variant_t::Make<VariantType::BlobPointer>(&blob),
         variant_t::Make<VariantType::ByteRange>(kBytes, kBytes + 3), true},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below, since the compared values are only booleans and
        // would not tell which pair went wrong.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FieldValueEquals(c.event, c.condition), c.equal);
        EXPECT_EQ(FieldValueEquals(c.condition, c.event), c.equal);  // the relation is symmetric
    }
}

}  // namespace
}  // namespace qel
