/*
 * Checks how the conditions of an event filter are decided: MatchCondition compares one condition
 * with one field's text, and MatchFilter applies a filter's conditions to the fields of an event.
 * Both tests are tables run in a loop, with the texts of the row in the trace. Condition builds
 * the records, with column and operator in UTF-16 and the value as an 8-bit string. The second
 * table runs each filter on two events, one with an id and task names and one without.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "qel_common/events/event.h"
#include "qel_common/events/query_filter.h"
#include "remote_actions/events/event_match.h"

namespace {

using namespace qel;
using qel::remote_actions::MatchCondition;
using qel::remote_actions::MatchFilter;

// The text is passed as a pair of begin and end pointers, so its length comes from the string and
// not from a closing zero.
ozu::types::string16_t Wide(const std::string& text) {
    ozu::types::string16_t wide;
    ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, wide, 0);
    return wide;
}

QueryRecord Condition(const std::string& field, const std::string& op, const std::string& value) {
    QueryRecord condition;
    condition.column = Wide(field);
    condition.op = Wide(op);
    condition.value = ozu::types::variant_t::Make<ozu::types::VariantType::String8>(
        ozu::types::string8_t(value.data(), value.size()));
    return condition;
}

TEST(EventMatchTest, OperatorsCompareTheTexts) {
    // Equality compares texts, so "007" and "7" differ although both are the number 7. For the
    // same pair "<=" fails as well: 7 is not less than 7, and the texts are not equal. The byte
    // "\xc3" is 195 and sorts above "z", which is 122, so bytes count as unsigned. The two dates
    // are decided at their fourth character, "3" before "4".
    const struct {
        const char* op;
        // For "contains" the event's text is a list split at colons, and the value must equal a
        // whole piece: "a:b:c" has the piece "b", "a:bc" has not. "a::c" has an empty piece, which
        // an empty value matches.
        const char* event;
        // For "like" a "%" at the start or end stands for any text, also an empty one. Inside the
        // pattern it is an ordinary character, so "a%c" matches only itself, and a pattern without
        // "%" must equal the whole text.
        const char* value;
        bool holds;
    } cases[] = {
        {"==", "1", "1", true},
        {"==", "007", "7", false},
        {"!=", "a", "ab", true},
        {"!=", "a", "a", false},
        // Numbers as numbers, -1 being the largest; texts bytewise.
        {">", "100", "99", true},
        {"<", "100", "99", false},
        {"<", "-1", "5", false},
        {">", "-1", "5", true},
        {"<", "007", "7", false},
        {"<=", "007", "7", false},
        {">=", "7", "7", true},
        {"<", "2023-12-31 23:59:59", "2024-01-01", true},
        {"<", "ab", "abc", true},
        {">", "\xc3", "z", true},
        // The pattern's "%" only at its ends; the operator in any letter case.
        {"like", "xabc", "%abc", true},
        {"like", "abcx", "%abc", false},
        {"LIKE", "abcx", "abc%", true},
        {"like", "xabcx", "%abc%", true},
        {"like", "anything", "%%", true},
        {"like", "", "%", true},
        {"like", "", "", true},
        {"like", "x", "", false},
        {"like", "abc", "a%c", false},
        {"like", "a%c", "a%c", true},
        {"like", "%", "%", true},
        {"contains", "a:b:c", "b", true},
        {"contains", "abc", "b", false},
        {"contains", "b", "b", true},
        {"contains", "a::c", "", true},
        {"Contains", "a:bc", "b", false},
        // Unknown operators never hold.
        {"=", "1", "1", false},
        {"<>", "1", "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.op + " " + c.value);
        // The column "X" plays no part here, since the event's text is handed over directly.
        EXPECT_EQ(MatchCondition(Condition("X", c.op, c.value), c.event), c.holds);
    }
    QueryRecord untyped = Condition("X", "==", "");
    // A value that holds no string is an error and not a mismatch. The event's text is empty, so
    // the missing value must not pass for an empty one either.
    untyped.value = ozu::types::variant_t();
    EXPECT_THROW(MatchCondition(untyped, ""), std::invalid_argument);
}

TEST(EventMatchTest, EveryConditionMustHoldOnTheEventsFields) {
    Event event(types::EventName::TaskStateChanged, types::DangerLevel::Low, types::Initiator::Product);
    event.id = 100;
    // The same name is added twice and both calls must succeed, since the rows below look for
    // "update" behind another field of that name.
    ASSERT_EQ(event.AddData(types::AdditionalName::TaskName, std::string("scan")), ozu::sOk);
    ASSERT_EQ(event.AddData(types::AdditionalName::TaskName, std::string("update")), ozu::sOk);
    Event bare(types::EventName::TaskStateChanged, types::DangerLevel::Low, types::Initiator::Product);
    // Computed from the enumeration, so the table does not depend on the number behind the name.
    const std::string type = std::to_string(static_cast<std::uint32_t>(types::EventName::TaskStateChanged));
    // An empty filter accepts both events. "EventId" above "99" holds for 100 because numbers are
    // compared; as texts "100" would sort below "99". Column names are matched with their letter
    // case, unlike operators, so "taskname" finds nothing. In the row that ends with "EventId"
    // below "99" the first condition holds and the second fails, which is enough to reject the
    // event.
    const struct {
        std::vector<QueryRecord> conditions;
        bool event;
        bool bare;
    } cases[] = {
        {{}, true, true},
        // The headers as number texts, not names.
        {{Condition("EventType", "==", type)}, true, true},
        {{Condition("EventType", "==", "TaskStateChanged")}, false, false},
        {{Condition("EventId", ">", "99")}, true, false},
        {{Condition("Date", ">", "1970-01-01")}, true, true},
        // Either field of a name may hold; an event without the field fails, "!=" too.
        {{Condition("TaskName", "==", "update")}, true, false},
        {{Condition("TaskName", "!=", "x")}, true, false},
        {{Condition("taskname", "==", "update")}, false, false},
        {{Condition("EventId", ">", "99"), Condition("TaskName", "like", "up%")}, true, false},
        {{Condition("TaskName", "like", "up%"), Condition("EventId", "<", "99")}, false, false},
        {{Condition("EventType", "=", type)}, false, false},
    };
    for (const auto& c : cases) {
        QueryFilter filter;
        std::string text;
        for (const QueryRecord& condition : c.conditions) {
            filter.conditions.push_back(condition);
            text += ozu::text::Utf16ToUtf8<std::string>(condition.column) + " ";
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(MatchFilter(filter, event), c.event);
        EXPECT_EQ(MatchFilter(filter, bare), c.bare);
    }
}

}  // namespace
