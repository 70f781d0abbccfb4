/*
 * Checks ParseFilterText, which turns a filter text into a flat list of conditions, for the fields
 * of events and for those of backup objects. The list holds no parentheses: each condition's level
 * and connector carry the grouping. Describe writes a list as one line, so the table tests can
 * compare a text with the line it should give, while refused texts are compared with the part
 * named in the error. The last test turns the conditions into SQL with AppendConditionExpression
 * and checks that they select the same rows as the text itself.
 */
#include "platform/filter_parser/filter_grammar.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "ozu/variant/variant.h"
#include "platform/filter_parser/filter_parsers.h"
#include "product_bl/event_storer/event_queries.h"

namespace {

using ozu::types::VariantType;
using platform::BackupFilterFields;
using platform::EventFilterFields;
using platform::filter::FieldTable;
using platform::filter::ParseFilterText;

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// The leading letter or the quotes tell the variant's type, so a value that reads the same but has
// the wrong type still fails: 7 as an unsigned integer gives u7, and as text '7'. A type without a
// case here appears as its number, which makes it visible in the failure message.
std::string Describe(const ozu::types::variant_t& value) {
    switch (value.Type()) {
        case VariantType::UInt64:
            return "u" + ozu::types::VariantToString(value);
        case VariantType::Int64:
            return "i" + ozu::types::VariantToString(value);
        case VariantType::UInt32:
            return "e" + ozu::types::VariantToString(value);
        case VariantType::Bool:
            return "b" + ozu::types::VariantToString(value);
        case VariantType::DateTime:
            return "t'" + ozu::types::VariantToString(value) + "'";  // local time, as it was typed
        case VariantType::String8:
            return "'" + ozu::types::VariantToString(value) + "'";
        default:
            return "type " + std::to_string(value.Type());
    }
}

// "level connector column op value" a condition, joined by " | ".
std::string Describe(const qel::QueryFilter& filter) {
    std::ostringstream out;
    for (const qel::QueryRecord& condition : filter.conditions) {
        // tellp() is 0 until something is written, so the separator goes between conditions and
        // never before the first.
        out << (out.tellp() > 0 ? " | " : "") << condition.level << " " << Narrow(condition.logicOp) << " "
            << Narrow(condition.column) << " " << Narrow(condition.op) << " " << Describe(condition.value);
    }
    return out.str();
}

struct Accepted {
    std::string text;
    std::string conditions;
};

// A failed ASSERT_EQ returns from this helper only: the remaining rows of the table are skipped,
// but the calling test goes on.
void ExpectAccepted(const FieldTable& fields, const std::vector<Accepted>& cases) {
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each row, because a parse adds its conditions to those the filter already
        // has.
        qel::QueryFilter filter;
        std::string error;
        ASSERT_EQ(ParseFilterText(fields, c.text, filter, error), ozu::sOk) << error;
        EXPECT_EQ(Describe(filter), c.conditions);
    }
}

struct Refused {
    std::string text;
    std::string part;
};

// Each text is refused naming its part, and the filter, holding the condition of `held`, keeps it.
void ExpectRefused(const FieldTable& fields, const std::string& held, const std::vector<Refused>& cases) {
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.text);
        qel::QueryFilter filter;
        std::string error;
        ASSERT_EQ(ParseFilterText(fields, held, filter, error), ozu::sOk);
        // An arbitrary mark. A parser that reset or replaced the filter on failure would lose it.
        filter.lastCount = 3;
        EXPECT_EQ(ParseFilterText(fields, c.text, filter, error), ozu::eInvalidArgument);
        EXPECT_EQ(error, c.part);
        // Conditions read before the failing part must not stay behind: "EventType == 1 and" has a
        // readable first condition, and the count is still 1 afterwards.
        EXPECT_EQ(filter.conditions.size(), 1u);
        EXPECT_EQ(filter.lastCount, 3u);
    }
}

// `count` conditions joined by AND, or nested `depth` parentheses deep.
std::string Conditions(int count) {
    // The numbers start at 0, so a text of 257 conditions ends with EventId == 256.
    std::string text = "EventId == 0";
    for (int i = 1; i < count; ++i) {
        text += " and EventId == " + std::to_string(i);
    }
    return text;
}

std::string Nested(int depth) {
    // The parentheses add depth without adding conditions: Nested(2) is ((EventId == 1)).
    return std::string(depth, '(') + "EventId == 1" + std::string(depth, ')');
}

// For event fields the value's form decides its type. 007 becomes the unsigned 7 and -5 a signed
// integer, while +2 and 18446744073709551616, one past the largest 64-bit value, stay text. A
// quoted date that does not exist, such as 30 February, stays text as well instead of being
// refused.
TEST(FilterGrammarTest, EventTextsBecomeConditionsWithLevelsAndConnectors) {
    // A group's first condition carries the connector that joins the group to what precedes it;
    // the others carry the connector inside the group. In "1 or 2 and 3" the AND pair is a group,
    // so 1 has level 0, 2 has level 1 with OR, and 3 has level 1 with AND. In the last row 6 moves
    // ahead of 4 and 5: left in place, 4 and 5 would follow 3 on the same level 2 and look like
    // part of its group.
    ExpectAccepted(
        EventFilterFields(),
        {
            {"", ""},
            {" \t ", ""},
            {"EventType == 1", "0 AND EventType == u1"},
            {"  EventId>99 ", "0 AND EventId > u99"},
            {"EventId==-5", "0 AND EventId == i-5"},
            {"EventId != 007", "0 AND EventId != u7"},
            // Past the integers a number is a text, as is anything that is not a whole number.
            {"EventId < 18446744073709551616", "0 AND EventId < '18446744073709551616'"},
            {"EventType == TaskStateChanged", "0 AND EventType == 'TaskStateChanged'"},
            {"DangerLevel <= +2", "0 AND DangerLevel <= '+2'"},
            {"Date >= '2024-01-02 03:04:05'", "0 AND Date >= t'2024-01-02 03:04:05'"},
            {"Date > 1704067200", "0 AND Date > u1704067200"},
            {"Date > 2024-01-02", "0 AND Date > '2024-01-02'"},
            {"Date > '2024-02-30 00:00:00'", "0 AND Date > '2024-02-30 00:00:00'"},
            // Additional fields by their names; the pattern operators in any letter case.
            {"TaskName LIKE '%scan%'", "0 AND TaskName like '%scan%'"},
            {"FileName Contains b", "0 AND FileName contains 'b'"},
            {"TaskName == 'it''s' or TaskName == \"say \"\"hi\"\"\"",
             "0 AND TaskName == 'it's' | 0 OR TaskName == 'say \"hi\"'"},
            {"TaskName == it's", "0 AND TaskName == 'it's'"},
            {"TaskName == ''", "0 AND TaskName == ''"},
            {"TaskName == a=b", "0 AND TaskName == 'a=b'"},
            // AND before OR; parentheses group; a group of the same connector merges.
            {"EventType == 1 and (TaskName == a OR TaskName == b)",
             "0 AND EventType == u1 | 1 AND TaskName == 'a' | 1 OR TaskName == 'b'"},
            {"EventId == 1 or EventId == 2 and EventId == 3",
             "0 AND EventId == u1 | 1 OR EventId == u2 | 1 AND EventId == u3"},
            {"(EventId == 1 and EventId == 2) and EventId == 3",
             "0 AND EventId == u1 | 0 AND EventId == u2 | 0 AND EventId == u3"},
            {"((EventId == 1))", "0 AND EventId == u1"},
            {"(EventId==1)or(EventId==2)", "0 AND EventId == u1 | 0 OR EventId == u2"},
            // A group that follows a group begins with a condition of its own: its members are reordered.
            {"(EventId == 1 and (EventId == 2 or EventId == 3)) or ((EventId == 4 or EventId == 5) and "
             "EventId == 6)",
             "1 AND EventId == u1 | 2 AND EventId == u2 | 2 OR EventId == u3 | 1 OR EventId == u6 | "
             "2 AND EventId == u4 | 2 OR EventId == u5"},
        });
}

TEST(FilterGrammarTest, EventTextsOfTheBoundsAreTaken) {
    qel::QueryFilter filter;
    std::string error;
    // 256 conditions are the most one text may have, and 8 the deepest nesting; one more of either
    // is refused in the next test.
    ASSERT_EQ(ParseFilterText(EventFilterFields(), Conditions(256), filter, error), ozu::sOk) << error;
    EXPECT_EQ(filter.conditions.size(), 256u);
    ASSERT_EQ(ParseFilterText(EventFilterFields(), Nested(8), filter, error), ozu::sOk) << error;
    // The same filter is used again, so the single nested condition joins the 256 already there.
    // The bound counts the conditions of one text, not those the filter holds.
    EXPECT_EQ(filter.conditions.size(), 257u);
}

TEST(FilterGrammarTest, EventTextsThatCannotBeReadNameTheirFailingPart) {
    // One condition too many. The error names the first one past the bound, EventId == 256, as the
    // numbers start at 0.
    const std::string tooMany = Conditions(257);
    // Field names must match in letter case, unlike the pattern operators. Where a value is
    // missing, the part named is the condition so far, such as "EventType ==". Redundant
    // parentheses count as depth too: Nested(9) is refused at its innermost pair, though it holds
    // a single condition. The long row writes only four nested pairs, but each AND inside an OR
    // makes a further group, which puts conditions 9 and 10 on level 9.
    ExpectRefused(
        EventFilterFields(), "EventId == 1",
        {
            {"Bogus == 1", "Bogus"},
            {"eventtype == 1", "eventtype"},
            {"Initiator == 1", "Initiator"},
            {"EventType = 1", "="},
            {"EventType =< 1", "=<"},
            {"EventType is 1", "is"},
            {"EventType", "EventType"},
            {"EventType ==", "EventType =="},
            {"EventType == )", "EventType =="},
            {"EventType == 1 and", "and"},
            {"EventType == 1 EventId == 2", "EventId"},
            {"EventType == 1 (EventId == 2)", "("},
            {"(EventType == 1", "(EventType == 1"},
            {"EventType == 1)", ")"},
            {"()", ")"},
            {"== 1", "=="},
            {"TaskName == 'abc", "'abc"},
            {"'EventType' == 1", "'EventType'"},
            {tooMany, "EventId == 256"},
            {Nested(9), "(EventId == 1)"},
            // Deeper than 8 through the groups that AND before OR makes.
            {"EventId == 0 or EventId == 1 and (EventId == 2 or EventId == 3 and (EventId == 4 or EventId == "
             "5 "
             "and (EventId == 6 or EventId == 7 and (EventId == 8 or EventId == 9 and EventId == 10))))",
             "EventId == 9 and EventId == 10"},
            // Two groups side by side, the second made only of groups: no store could tell them apart.
            {"(EventId == 1 and EventId == 2 or EventId == 3 and EventId == 4) and "
             "(EventId == 5 and EventId == 6 or EventId == 7 and EventId == 8)",
             "(EventId == 5 and EventId == 6 or EventId == 7 and EventId == 8)"},
        });
}

TEST(FilterGrammarTest, BackupTextsTypeTheirValues) {
    // Here the field decides the type. DangerLevel takes a name or a number and stores a 32-bit
    // value either way, so high becomes 1 and 4 stays 4. CompoundObject takes yes or 0 as a
    // boolean.
    ExpectAccepted(
        BackupFilterFields(),
        {
            {"ObjectId == 17", "0 AND ObjectId == u17"},
            {"FileName like '%.exe' and FileSize > 0", "0 AND FileName like '%.exe' | 0 AND FileSize > u0"},
            {"DangerLevel == high or DangerLevel >= 4", "0 AND DangerLevel == e1 | 0 OR DangerLevel >= e4"},
            {"DetectType != Trojware", "0 AND DetectType != e2"},
            {"DetectName contains EICAR-Test-File", "0 AND DetectName contains 'EICAR-Test-File'"},
            {"CompoundObject == yes or CompoundObject == 0",
             "0 AND CompoundObject == bYes | 0 OR CompoundObject == bNo"},
            {"AddTime < '2024-05-06 07:08:09'", "0 AND AddTime < t'2024-05-06 07:08:09'"},
        });
    // A value that does not fit its field is refused, where an event field would keep it as text.
    // 4294967296 is one past 32 bits and 18446744073709551616 one past 64. The pattern operators
    // are refused for sizes and times, and a time must be a full, existing date and time, not
    // before 1601.
    ExpectRefused(BackupFilterFields(), "FileSize > 0",
                  {
                      {"EventId == 1", "EventId"},
                      {"DangerLevel == Severe", "Severe"},
                      {"DangerLevel == 4294967296", "4294967296"},
                      {"FileSize == -1", "-1"},
                      {"ObjectId == 18446744073709551616", "18446744073709551616"},
                      {"FileSize like 1%", "like"},
                      {"AddTime contains 2024", "contains"},
                      {"AddTime > 2024-05-06", "2024-05-06"},
                      {"AddTime > '2024-02-30 00:00:00'", "'2024-02-30 00:00:00'"},
                      {"AddTime > '1600-12-31 23:59:59'", "'1600-12-31 23:59:59'"},
                      {"CompoundObject == maybe", "maybe"},
                  });
}

// Both the event store (UTC) and the wait for events (local time) compare the instant that was typed.
TEST(FilterGrammarTest, LocalTimesAreInstants) {
    const char* const saved = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("TZ", "XYZ-02", 1);  // two hours east of UTC
    ::tzset();
    qel::QueryFilter filter;
    std::string error;
    // Kept and asserted only after the zone is restored: a fatal failure here would return at once
    // and leave later tests in the wrong zone.
    const result_t result =
        ParseFilterText(EventFilterFields(), "Date == '2024-01-02 03:04:05'", filter, error);
    // An unset TZ and an empty one are different settings, so the variable is removed if it was
    // not there before. The tzset that follows makes the C library take up the change.
    saved != nullptr ? ::setenv("TZ", previous.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
    ASSERT_EQ(result, ozu::sOk);
    tm utc{};
    // tm_year counts from 1900, so 124 is 2024, and the month stays 0 for January. 03:04:05 typed
    // two hours east of UTC is 01:04:05 in UTC.
    utc.tm_year = 124;
    utc.tm_mday = 2;
    utc.tm_hour = 1;
    utc.tm_min = 4;
    utc.tm_sec = 5;
    const auto* time = filter.conditions.front().value.GetIf<VariantType::DateTime>();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(*time, ozu::datetime::FromBrokenDownTime(utc) + ozu::datetime::kPosixEpochTicks);
}

// The conditions mean what the text means to the event store, which reads their levels and connectors
// and never the parentheses: for every truth of up to six conditions, the store's expression selects
// the rows that the text itself, read by SQLite, selects.
TEST(FilterGrammarTest, TheStoreReadsTheTextsMeaning) {
    // Real event field names, so that the parser accepts them, in the order of the letters a to f
    // used below. The table stores plain 0 or 1 in each.
    constexpr const char* kColumns[] = {"TaskName",   "FileName", "ObjectName",
                                        "ObjectType", "TaskId",   "TaskState"};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string create = "CREATE TABLE Events (";
    for (const char* column : kColumns) {
        create += std::string(column) + (column == kColumns[5] ? " INTEGER)" : " INTEGER, ");
    }
    ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // One row for each of the 64 combinations of six truths, with bit n of the row number going to
    // column n. Row 5 is binary 101, so TaskName and ObjectName are 1 and the rest 0.
    for (int row = 0; row < 64; ++row) {
        std::string insert = "INSERT INTO Events VALUES (";
        for (int bit = 0; bit < 6; ++bit) {
            insert += std::to_string((row >> bit) & 1) + (bit == 5 ? ")" : ", ");
        }
        ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Runs a statement and returns the rowids it selects. As a set, two results compare equal
    // whatever order the rows come in.
    const auto rows = [&](const qel::QueryStatement& statement) {
        sqlite3_stmt* query = nullptr;
        // EXPECT and not ASSERT, because the fatal form can only be used where the function
        // returns void, and this lambda returns the set.
        EXPECT_EQ(sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &query, nullptr), SQLITE_OK)
            << statement.sql;
        for (std::size_t i = 0; i < statement.values.size(); ++i) {
            // SQLite numbers parameters from 1. The values are bound as text; the INTEGER affinity
            // of the columns lets a column compare with the text 1 as with the number.
            sqlite3_bind_text(query, static_cast<int>(i + 1), statement.values[i].c_str(), -1,
                              SQLITE_TRANSIENT);
        }
        std::set<std::int64_t> selected;
        while (sqlite3_step(query) == SQLITE_ROW) {
            selected.insert(sqlite3_column_int64(query, 0));
        }
        // A statement left open would keep sqlite3_close from closing the database at the end.
        sqlite3_finalize(query);
        return selected;
    };
    // a to f stand for "<column> == 1".
    const char* const texts[] = {
        "a and b or c",
        "a or b and c",
        "a or b and c or d and e",
        "a and b or c or d and e",
        "(a or b) and (c or d)",
        "(a or b) and (c or d) or e",
        "(a and b or c) and d",
        "a and (b or c and (d or e)) or f",
        "(a or b and c) and (d or e and f)",
        "(a and (b or c)) or ((d or e) and f)",
        "((a or b) and c or d) and (e or f)",
        "(a and b or c and d) or (e and f)",
        "a and (b or c) and (d or e) or f",
        "(a or b) and ((c or d) and e or f)",
    };
    for (const char* letters : texts) {
        SCOPED_TRACE(letters);
        std::string text;
        std::string sql;
        for (const char* c = letters; *c != '\0'; ++c) {
            // A letter stands for a column only if no letter touches it, which leaves the a and d
            // of "and" alone. The test for the first position guards c[-1]; at the last one c[1]
            // is the terminating zero. "a or b" thus becomes "TaskName == 1 or FileName == 1".
            const bool letter =
                *c >= 'a' && *c <= 'f' && (c == letters || !std::isalpha(c[-1])) && !std::isalpha(c[1]);
            text += letter ? std::string(kColumns[*c - 'a']) + " == 1" : std::string(1, *c);
        }
        qel::QueryFilter filter;
        std::string error;
        ASSERT_EQ(ParseFilterText(EventFilterFields(), text, filter, error), ozu::sOk) << error;
        qel::QueryStatement store{"SELECT rowid FROM Events WHERE ", {}};
        // Adds the expression to the SELECT already in store, and the values it needs to
        // store.values for binding.
        qel::AppendConditionExpression({filter.conditions.begin(), filter.conditions.end()}, store);
        // The filter text is itself valid SQL: SQLite knows ==, and, or and parentheses, and also
        // binds AND before OR. That makes it a reading of the text that does not depend on the
        // parser.
        EXPECT_EQ(rows(store), rows({"SELECT rowid FROM Events WHERE " + text, {}})) << store.sql;
    }
    sqlite3_close(db);
}

}  // namespace
