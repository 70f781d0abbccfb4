/*
 * Checks how a filter is turned into a SubscriberInfo and how MatchEvent then judges events
 * against it, without a bus or delivery threads. An event has to pass the type lists, the field
 * conditions and, for a restricted subscriber, the ownership rule. Conditions on a task name are
 * resolved while the info is built, through the task manager of the fake locator, so matching
 * needs only the info and the event. The last test pins the owner-restricted types by number, on
 * which the ownership rule depends.
 */
#include "product_bl/event_demultiplexer/subscriber_info.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "product_bl/event_demultiplexer/owner_restricted_types.h"
#include "tests/product_bl/event_demultiplexer/bus_fixture.h"

namespace qel {
namespace {

using ozu::types::string16_t;
using ozu::types::variant_t;
using ozu::types::VariantType;
using types::AdditionalName;
using types::EventName;

// The string width is part of the value: the digit 5 made here equals neither the same digit as a
// String16 nor the number 5.
variant_t Text(const char* text) {
    return variant_t::Make<VariantType::String8>(text);
}

// Integers compare by value across widths, so a condition made here with 5 is met by an Int64
// field holding 5.
variant_t Number(std::uint32_t value) {
    return variant_t::Make<VariantType::UInt32>(value);
}

// The tables fill this by position, so the order of the members matters: {{}, {TaskCreated}} takes
// every type except TaskCreated. The defaults let a row leave out the lists at the end.
struct FilterSpec {
    std::vector<EventName::Type> take = {};
    std::vector<EventName::Type> leaveOut = {};
    std::vector<std::pair<AdditionalName::Type, variant_t>> conditions = {};
};

EventFilter MakeFilter(const FilterSpec& spec) {
    EventFilter filter;
    // Leaves only the exclusions that the row asks for.
    filter.excludedEventTypes.clear();
    for (auto type : spec.take)
        filter.eventTypes.push_back(type);
    for (auto type : spec.leaveOut)
        filter.excludedEventTypes.push_back(type);
    // Order and repeated names are kept, because a later condition of the same name replaces an
    // earlier one when the info is built.
    for (const auto& [name, value] : spec.conditions)
        filter.fields.push_back(AdditionalField{name, value});
    return filter;
}

// uid has no default, so a row must say {} for an event without a user; 0 means root and does give
// it one.
Event MakeEvent(EventName::Type type, ozu::optional_t<std::uint32_t> uid,
                std::vector<std::pair<AdditionalName::Type, variant_t>> fields = {}) {
    Event event;
    event.type = type;
    if (uid)
        event.user = UserInfo{*uid, string16_t(u"someone")};
    // A name given twice becomes two fields of the event, which the table uses to test repeated
    // names.
    for (auto& [name, value] : fields)
        event.additionalFields.push_back(AdditionalField{name, value});
    return event;
}

class SubscriberInfoTest : public ::testing::Test {
protected:
    // uid has an effect only together with restricted; an unrestricted subscriber gets the
    // restricted events of other users too.
    SubscriberInfo Build(const EventFilter& filter, bool restricted = false, std::uint32_t uid = 0) {
        return BuildSubscriberInfo(&m_locator, &m_locator.tracer, filter, string16_t(u"receiver"), restricted,
                                   uid);
    }

    vorn_test::BusLocator m_locator;
};

// Each row names one rule. Where a rule could be met by accident, a neighbouring row holds the
// opposite outcome, such as an excluded type next to one that passes the same filter.
TEST_F(SubscriberInfoTest, MatchingTable) {
    const auto FileName = AdditionalName::FileName;
    const auto TaskId = AdditionalName::TaskId;
    const struct {
        const char* what;
        // Conditions on different names must all hold, while of several on the same name the last
        // one counts: with FileName x and then y, an event with y matches and one with x does not.
        FilterSpec filter;
        // When a name occurs more than once in the event, an unequal occurrence is enough to fail:
        // fields x and y do not match the condition x, although one of them fits. A field that is
        // absent fails its condition as well.
        Event event;
        // Limits owner-restricted types to the subscriber's own events. For uid 1000 a
        // ThreatDetected of user 1000 passes, while one of root or without a user does not;
        // TaskStateChanged passes whoever it belongs to.
        bool restricted;
        // Passing the ownership rule is not enough by itself: the subscriber's own ThreatDetected
        // still fails when the filter lists only TaskCreated.
        bool matches;
    } cases[] = {
        {"empty filter takes every event", {}, MakeEvent(EventName::ThreatDetected, {}), false, true},
        {"listed type",
         {{EventName::TaskStateChanged, EventName::TaskCreated}},
         MakeEvent(EventName::TaskCreated, {}),
         false,
         true},
        {"unlisted type",
         {{EventName::TaskStateChanged}},
         MakeEvent(EventName::TaskCreated, {}),
         false,
         false},
        {"excluded wins over taken",
         {{EventName::TaskCreated}, {EventName::TaskCreated}},
         MakeEvent(EventName::TaskCreated, {}),
         false,
         false},
        {"only exclusions: other types pass",
         {{}, {EventName::TaskCreated}},
         MakeEvent(EventName::TaskDeleted, {}),
         false,
         true},
        {"only exclusions: excluded type",
         {{}, {EventName::TaskCreated}},
         MakeEvent(EventName::TaskCreated, {}),
         false,
         false},
        {"condition met",
         {{}, {}, {{FileName, Text("x")}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{FileName, Text("x")}}),
         false,
         true},
        {"condition on a missing field",
         {{}, {}, {{FileName, Text("x")}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{TaskId, Number(1)}}),
         false,
         false},
        {"condition on an event without fields",
         {{}, {}, {{FileName, Text("x")}}},
         MakeEvent(EventName::ObjectProcessed, {}),
         false,
         false},
        {"second condition of a name is in force",
         {{}, {}, {{FileName, Text("x")}, {FileName, Text("y")}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{FileName, Text("y")}}),
         false,
         true},
        {"first condition of a name is replaced",
         {{}, {}, {{FileName, Text("x")}, {FileName, Text("y")}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{FileName, Text("x")}}),
         false,
         false},
        {"an unequal field of the name fails",
         {{}, {}, {{FileName, Text("x")}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{FileName, Text("x")}, {FileName, Text("y")}}),
         false,
         false},
        {"conditions join by and",
         {{}, {}, {{FileName, Text("x")}, {TaskId, Number(5)}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{TaskId, Number(5)}, {FileName, Text("x")}}),
         false,
         true},
        {"one condition unmet",
         {{}, {}, {{FileName, Text("x")}, {TaskId, Number(5)}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{FileName, Text("x")}}),
         false,
         false},
        {"u32 condition against i64 field",
         {{}, {}, {{TaskId, Number(5)}}},
         MakeEvent(EventName::ObjectProcessed, {},
                   {{TaskId, variant_t::Make<VariantType::Int64>(int64_t{5})}}),
         false,
         true},
        {"narrow digit against wide digit",
         {{}, {}, {{FileName, Text("5")}}},
         MakeEvent(EventName::ObjectProcessed, {},
                   {{FileName, variant_t::Make<VariantType::String16>(u"5")}}),
         false,
         false},
        {"narrow digit against the number",
         {{}, {}, {{FileName, Text("5")}}},
         MakeEvent(EventName::ObjectProcessed, {}, {{FileName, Number(5)}}),
         false,
         false},
        {"restricted: own restricted event", {}, MakeEvent(EventName::ThreatDetected, 1000u), true, true},
        {"restricted: restricted event without user",
         {},
         MakeEvent(EventName::ThreatDetected, {}),
         true,
         false},
        {"restricted: restricted event of root", {}, MakeEvent(EventName::ThreatDetected, 0u), true, false},
        {"restricted: open type of another user", {}, MakeEvent(EventName::TaskStateChanged, 0u), true, true},
        {"restricted: open type without user", {}, MakeEvent(EventName::TaskStateChanged, {}), true, true},
        {"unrestricted: restricted event of another user",
         {},
         MakeEvent(EventName::ThreatDetected, 0u),
         false,
         true},
        {"restricted: own event still filtered by type",
         {{EventName::TaskCreated}},
         MakeEvent(EventName::ThreatDetected, 1000u),
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The uid is 1000 for each row, so events of user 1000 are the subscriber's own and those
        // of user 0 are someone else's.
        const SubscriberInfo info = Build(MakeFilter(c.filter), c.restricted, 1000);
        EXPECT_EQ(MatchEvent(c.event, info), c.matches);
    }
}

// Repeating a type in a filter is harmless: three taken entries with TaskCreated twice become two,
// and two equal exclusions become one.
TEST_F(SubscriberInfoTest, TypeListsCollapseDuplicates) {
    const SubscriberInfo info =
        Build(MakeFilter({{EventName::TaskCreated, EventName::TaskCreated, EventName::TaskDeleted},
                          {EventName::TaskStateChanged, EventName::TaskStateChanged}}));
    EXPECT_EQ(info.eventTypes, (std::set<EventName::Type>{EventName::TaskCreated, EventName::TaskDeleted}));
    EXPECT_EQ(info.excludedEventTypes, (std::set<EventName::Type>{EventName::TaskStateChanged}));
    EXPECT_EQ(info.name, string16_t(u"receiver"));
}

TEST_F(SubscriberInfoTest, TaskNameConditionIsResolvedToTheDisplayName) {
    core::TaskInfo renamed;
    renamed.taskName = u"Scan_My_Computer";
    renamed.displayName = u"Full scan";
    // Has no display name, so the task name itself has to serve as the resolved value.
    core::TaskInfo plain;
    plain.taskName = u"Update";
    // The fake looks tasks up by this key, not by the taskName inside the entry, so the two have
    // to be kept equal by hand.
    m_locator.taskManager.tasks[u"Scan_My_Computer"] = renamed;
    m_locator.taskManager.tasks[u"Update"] = plain;

    const struct {
        const char16_t* condition;
        const char16_t* stored;
    } cases[] = {
        {u"Scan_My_Computer", u"Full scan"},
        {u"Update", u"Update"},
        {u"Unknown_Task", u"Unknown_Task"},  // kept as given
    };
    // A failed lookup keeps the condition as it was given and traces an error, so the subscription
    // still filters by task; it just compares with the unresolved name.
    for (const auto& c : cases) {
        // Narrows the name one character at a time, which is enough for the plain ASCII names used
        // here.
        SCOPED_TRACE(std::string(c.condition, c.condition + std::char_traits<char16_t>::length(c.condition)));
        const SubscriberInfo info = Build(MakeFilter(
            {{}, {}, {{AdditionalName::TaskName, variant_t::Make<VariantType::String16>(c.condition)}}}));
        // Fatal, because the lookup by name below has nothing to read if the condition was lost.
        ASSERT_EQ(info.fields.size(), 1u);
        EXPECT_TRUE(FieldValueEquals(info.fields.at(AdditionalName::TaskName),
                                     variant_t::Make<VariantType::String16>(c.stored)));
    }
    EXPECT_TRUE(m_locator.Traced(ozu::eTraceError, "Cannot get taskinfo for task Unknown_Task"));
}

TEST_F(SubscriberInfoTest, TaskNameConditionIsDroppedWithoutTaskManager) {
    // Must come before Build, which is when the task manager is asked for.
    m_locator.Refuse<qel::IQelTaskManager>();
    const SubscriberInfo info =
        Build(MakeFilter({{},
                          {},
                          {{AdditionalName::TaskName, variant_t::Make<VariantType::String16>(u"Update")},
                           {AdditionalName::FileName, Text("x")}}}));
    // Differs from an unknown task, whose condition is kept: without any task manager the TaskName
    // condition is left out, and the others stay in force.
    EXPECT_EQ(info.fields.size(), 1u);
    EXPECT_TRUE(info.fields.contains(AdditionalName::FileName));
    EXPECT_TRUE(m_locator.Traced(ozu::eTraceError, "Cannot get ITaskManager"));
    // Without the condition the subscription takes events of every task.
    EXPECT_TRUE(MatchEvent(
        MakeEvent(EventName::TaskStateChanged, {},
                  {{AdditionalName::FileName, Text("x")}, {AdditionalName::TaskName, Text("other")}}),
        info));
}

// The owner-restricted types by number, as the product's access rules list them.
constexpr std::uint32_t kOwnerRestricted[] = {
    0,   2,   3,   4,   5,   6,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,
    20,  21,  22,  23,  25,  26,  27,  29,  30,  31,  32,  35,  36,  37,  38,  39,  40,  41,
    43,  47,  48,  49,  60,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
    77,  78,  83,  84,  85,  90,  91,  93,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105,
    106, 107, 108, 109, 110, 111, 112, 113, 114, 120, 121, 122, 123, 133,
};

TEST(OwnerRestrictedTypesTest, SetHoldsExactlyTheListedTypes) {
    const std::set<std::uint32_t> listed(std::begin(kOwnerRestricted), std::end(kOwnerRestricted));
    const std::vector<std::uint32_t> all = GetEventTypesVisibleToUsers();
    // The set is sorted and free of repeats, so comparing it as a vector also requires that of the
    // returned list. A missing, extra, repeated or misplaced entry fails here.
    EXPECT_EQ(std::vector<std::uint32_t>(listed.begin(), listed.end()), all);  // each once
    // Asks for each number one by one and runs well past 133, the highest listed, so the gaps and
    // the end of the range are covered and the lookup has to agree with the list.
    for (std::uint32_t type = 0; type <= 200; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(IsEventTypeVisibleToUsers(type), listed.contains(type));
    }
    // Spells out some gaps independently of the table, such as 24 between 23 and 25, so a wrong
    // entry added to both places is still caught. The largest 32-bit value checks that a number
    // far outside the range is answered with false.
    for (std::uint32_t open : {1u, 24u, 28u, 42u, 79u, 94u, 95u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(IsEventTypeVisibleToUsers(open)) << open;
    }
}

}  // namespace
}  // namespace qel
