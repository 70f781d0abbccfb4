/*
 * Checks how a caller's filter becomes SQL for the Events table. Conditions turn into an
 * expression with a ? for each value, and the texts to bind travel beside it in the same order.
 * The tests follow a filter through its stages: CheckQueryFilter accepts or refuses it,
 * MakeUserFilter adds the restriction that the caller's role calls for, and the count and list
 * statements are made from that result. Column names, operators and connectors end up in the SQL
 * text itself, so they are matched against known words, while values stay out of the text.
 */
#include "product_bl/event_storer/event_queries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/trace/recording_tracer.h"
#include "product_bl/event_demultiplexer/owner_restricted_types.h"
#include "query_records.h"

namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

using vorn_test::Condition;
using vorn_test::Filter;
using vorn_test::Number;
using vorn_test::Text;

// Runs the expression builder alone, without the filter check or the user restriction, so the
// statement holds just the parenthesised expression and its values.
qel::QueryStatement Expression(const std::vector<qel::QueryRecord>& conditions) {
    qel::QueryStatement statement;
    qel::AppendConditionExpression({conditions.data(), conditions.size()}, statement);
    return statement;
}

// Each level reads from left to right, and the whole expression is one operand.
TEST(EventQueriesTest, ConditionsReadFromLeftToRightWithinEachLevel) {
    struct Case {
        const char* what;
        std::vector<qel::QueryRecord> conditions;
        const char* sql;
    };
    // A change of connector within a level closes the parenthesis so far and opens another, so the
    // grouping does not rest on SQL ranking AND above OR. In the third case the levels run 0, 1,
    // 1, 0: the second condition opens a group and its own OR joins that group to EventType, the
    // third stays inside, and the fourth closes it and switches level 0 to AND.
    const Case cases[] = {
        {"one", {Condition(u"EventType", u"=", Number(1))}, "((EventType = ?))"},
        {"AND then OR",
         {Condition(u"EventType", u"=", Number(1)), Condition(u"DangerLevel", u"=", Number(4), 0, u"AND"),
          Condition(u"FileName", u"=", Text("a"), 0, u"OR")},
         "((EventType = ? AND DangerLevel = ?) OR (FileName = ?))"},
        {"a deeper group joined by its first connector",
         {Condition(u"EventType", u"=", Number(1)), Condition(u"DangerLevel", u"=", Number(4), 1, u"OR"),
          Condition(u"DangerLevel", u"=", Number(3), 1, u"OR"),
          Condition(u"FileName", u"=", Text("a"), 0, u"AND")},
         "((EventType = ? OR (DangerLevel = ? OR DangerLevel = ?)) AND (FileName = ?))"},
        {"a condition that opens two levels at once",
         {Condition(u"EventType", u"=", Number(1), 2), Condition(u"EventId", u">", Number(5), 0, u"OR")},
         "((((EventType = ?)) OR EventId > ?))"},
        {"canonical names whatever the caller's letter case",
         {Condition(u"eventtype", u"like", Text("1")), Condition(u"FILENAME", u"glob", Text("*"), 0, u"and")},
         "((EventType LIKE ? AND FileName GLOB ?))"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(Expression(item.conditions).sql, item.sql) << item.what;
    }
}

TEST(EventQueriesTest, ValuesAreBoundAsTheyAre) {
    // Quotes need no escaping because the text is bound and not spliced into the SQL. A number is
    // bound as its decimal text and a true Bool as the word Yes.
    const auto statement =
        Expression({Condition(u"FileName", u"=", Text("it's \"x\""), 0),
                    Condition(u"ProcessId", u"=", Number(42), 0, u"OR"),
                    Condition(u"SystemDrive", u"=", variant_t::Make<VariantType::Bool>(true), 0, u"OR")});
    EXPECT_EQ(statement.values, (std::vector<std::string>{"it's \"x\"", "42", "Yes"}));
}

TEST(EventQueriesTest, DateFollowsTheValuesType) {
    // 2023-11-14 22:13:20 UTC.
    constexpr std::int64_t kSeconds = 1700000000;
    // The same moment as kSeconds on the tick scale: seconds are scaled to ticks first, then moved
    // by the tick count of the Posix epoch.
    const std::int64_t ticks = kSeconds * ozu::datetime::kTicksPerSecond + ozu::datetime::kPosixEpochTicks;
    struct Case {
        const char* what;
        variant_t value;
        const char* sql;
        const char* bound;
    };
    // A number, or text that is one, counts as seconds and goes through datetime(?, 'unixepoch'),
    // even one as small as 60. A DateTime value is written out as UTC text first and compared
    // directly, and text of another form is bound unchanged. The seconds form has no space before
    // the operator, and the comparison is exact.
    const Case cases[] = {
        {"seconds", variant_t::Make<VariantType::UInt64>(std::uint64_t{kSeconds}),
         "((Date>= datetime(?, 'unixepoch')))", "1700000000"},
        {"seconds as text", Text("1700000000"), "((Date>= datetime(?, 'unixepoch')))", "1700000000"},
        {"a few seconds", Number(60), "((Date>= datetime(?, 'unixepoch')))", "60"},
        {"a time value, as UTC", variant_t::Make<VariantType::DateTime>(ticks), "((Date >= ?))",
         "2023-11-14 22:13:20"},
        {"other text", Text("2023-11-14"), "((Date >= ?))", "2023-11-14"},
    };
    // The service's zone must not move a time value.
    const char* zone = std::getenv("TZ");
    // Copied because setenv may invalidate the string that getenv returned.
    const std::string saved = zone != nullptr ? zone : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // JST-9 is nine hours ahead of UTC, so a conversion through local time would bind 2023-11-15
    // 07:13:20 for the time value and fail the fourth case.
    for (const Case& item : cases) {
        const auto statement = Expression({Condition(u"Date", u">=", item.value)});
        EXPECT_EQ(statement.sql, item.sql) << item.what;
        EXPECT_EQ(statement.values, std::vector<std::string>{item.bound}) << item.what;
    }
    // A variable that was unset is removed again, since an empty TZ does not mean the same as a
    // missing one. The checks above are EXPECT, which carry on after a failure, so the zone is put
    // back for later tests in this process either way.
    zone != nullptr ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

TEST(EventQueriesTest, FilterCheck) {
    std::vector<qel::QueryRecord> many;
    for (int i = 0; i < 257; ++i) {
        many.push_back(Condition(u"EventType", u"=", Number(1), 0, u"OR"));
    }
    // Drops one of the 257 conditions, which leaves 256, the largest count the check accepts.
    std::vector<qel::QueryRecord> most(many.begin(), many.end() - 1);
    struct Case {
        const char* what;
        qel::QueryFilter filter;
        result_t result;
    };
    // The pairs mark the limits: level 8 passes and 9 fails, 256 conditions pass and 257 fail. A
    // column has to match a known name as a whole, so "EventId) OR (1" is refused although it
    // starts with one. Ordering is a column with at most a direction after it, and extra spaces
    // between the two do no harm.
    const Case cases[] = {
        {"no conditions", Filter({}), ozu::sOk},
        {"any letter case, first connector unread",
         Filter({Condition(u"filename", u"Like", Text("%"), 0, u""),
                 Condition(u"date", u"<>", Number(1), 8, u"or")},
                u"date  desc"),
         ozu::sOk},
        {"every operator",
         Filter({Condition(u"EventId", u"=", Number(1)), Condition(u"EventId", u"==", Number(1)),
                 Condition(u"EventId", u"!=", Number(1)), Condition(u"EventId", u"<>", Number(1)),
                 Condition(u"EventId", u"<", Number(1)), Condition(u"EventId", u"<=", Number(1)),
                 Condition(u"EventId", u">", Number(1)), Condition(u"EventId", u">=", Number(1)),
                 Condition(u"EventId", u"GLOB", Number(1))}),
         ozu::sOk},
        {"256 conditions", Filter(most), ozu::sOk},
        {"257 conditions", Filter(many), ozu::eInvalidArgument},
        {"unknown column", Filter({Condition(u"Nonsense", u"=", Number(1))}), ozu::eInvalidArgument},
        {"column with SQL", Filter({Condition(u"EventId) OR (1", u"=", Number(1))}), ozu::eInvalidArgument},
        {"operator ;", Filter({Condition(u"EventId", u";", Number(1))}), ozu::eInvalidArgument},
        {"operator contains", Filter({Condition(u"EventId", u"contains", Number(1))}), ozu::eInvalidArgument},
        {"connector",
         Filter({Condition(u"EventId", u"=", Number(1)), Condition(u"EventId", u"=", Number(1), 0, u"XOR")}),
         ozu::eInvalidArgument},
        {"level 9", Filter({Condition(u"EventId", u"=", Number(1), 9)}), ozu::eInvalidArgument},
        {"value without a text form",
         Filter({Condition(u"EventId", u"=", variant_t::Make<VariantType::Double>(1.0))}),
         ozu::eInvalidArgument},
        {"ordering with two words after the column", Filter({}, u"Date Desc x"), ozu::eInvalidArgument},
        {"ordering by an unknown column", Filter({}, u"Nonsense"), ozu::eInvalidArgument},
        {"ordering with another word", Filter({}, u"Date; DROP TABLE Events"), ozu::eInvalidArgument},
    };
    for (const Case& item : cases) {
        ozu::RecordingTracer tracer{ozu::eTraceDebug};
        EXPECT_EQ(qel::CheckQueryFilter(&tracer, item.filter), item.result) << item.what;
        // The tracer is new for each case, so this ties the trace to the result: a refusal leaves
        // at least one line and an accepted filter leaves none.
        EXPECT_EQ(tracer.Lines().empty(), item.result == ozu::sOk) << item.what;
    }
}

TEST(EventQueriesTest, RolesAndTheUserRestriction) {
    const qel::QueryFilter filter;
    const auto cred = [](std::uint32_t role) { return vorn_test::Cred(1000, role); };
    struct Case {
        const char* what;
        ozu::optional_t<qel::UserCred> userCred;
        result_t result;
        bool restricted;
    };
    // The roles are bits, and the widest one decides: User together with Auditor is unrestricted,
    // while User alone is restricted. A missing credential is no restriction, but a credential
    // without a known role is denied.
    const Case cases[] = {
        {"no credential", {}, ozu::sOk, false},
        {"admin", cred(qel::Role::Admin), ozu::sOk, false},
        {"auditor", cred(qel::Role::Auditor), ozu::sOk, false},
        {"user and auditor", cred(qel::Role::User | qel::Role::Auditor), ozu::sOk, false},
        {"user", cred(qel::Role::User), ozu::sOk, true},
        {"no role", cred(0), ozu::eAccessDenied, false},
        {"an unknown role bit", cred(8), ozu::eAccessDenied, false},
    };
    for (const Case& item : cases) {
        qel::UserFilter userFilter;
        EXPECT_EQ(qel::MakeUserFilter(filter, item.userCred, userFilter), item.result) << item.what;
        // A denied caller also ends up with an empty restriction, so an empty one does not by
        // itself mean full access; the result has to be looked at first.
        EXPECT_EQ(userFilter.restriction.empty(), !item.restricted) << item.what;
    }

    // ((the types restricted) AND (UserId = u OR AccessUserId = u)) OR (none of those types).
    qel::UserFilter userFilter;
    ASSERT_EQ(qel::MakeUserFilter(filter, cred(qel::Role::User), userFilter), ozu::sOk);
    const auto types = qel::GetEventTypesVisibleToUsers();
    std::string inTypes;
    std::string outTypes;
    std::vector<std::string> values;
    // Builds the two halves for however many types there are. With two types they read "EventType
    // = ? OR EventType = ?" and "EventType <> ? AND EventType <> ?".
    for (std::size_t i = 0; i < types.size(); ++i) {
        inTypes += (i == 0 ? "" : " OR ") + std::string("EventType = ?");
        outTypes += (i == 0 ? "" : " AND ") + std::string("EventType <> ?");
    }
    // The values must follow the placeholders from left to right: the types, the uid for UserId
    // and again for AccessUserId, then the types once more. For n types that makes 2n + 2 values.
    for (const auto type : types) {
        values.push_back(std::to_string(type));
    }
    values.push_back("1000");
    values.push_back("1000");
    for (const auto type : types) {
        values.push_back(std::to_string(type));
    }
    const auto count = qel::MakeCountStatement(userFilter);
    EXPECT_EQ(count.sql, "SELECT COUNT(EventId) FROM Events WHERE (((((" + inTypes +
                             ") AND (UserId = ? OR AccessUserId = ?)) OR (" + outTypes + "))))");
    EXPECT_EQ(count.values, values);

    // The caller's conditions and the restriction, each in its own parentheses.
    const auto own = Filter(
        {Condition(u"EventType", u"=", Number(6)), Condition(u"EventType", u"=", Number(9), 0, u"OR")});
    ASSERT_EQ(qel::MakeUserFilter(own, cred(qel::Role::User), userFilter), ozu::sOk);
    // A rfind that starts at 0 compares just the beginning of the statement. The parentheses
    // around the caller's part matter because AND binds tighter than OR: without them the
    // condition on type 6 would stand alone, and events of that type would be returned whoever
    // they belong to.
    EXPECT_EQ(
        qel::MakeCountStatement(userFilter)
            .sql.rfind("SELECT COUNT(EventId) FROM Events WHERE ((EventType = ? OR EventType = ?)) AND (((((",
                       0),
        0u);
}

TEST(EventQueriesTest, ListStatementPagesAndOrders) {
    struct Case {
        qel::QueryFilter filter;
        const char* ending;
    };
    qel::QueryFilter paged = Filter({}, u"Date Desc");
    paged.limit = 30;
    paged.offset = 60;
    // A filter that sets no limit gets 4294967295, the largest 32-bit number, and one without an
    // order is sorted by EventId. Ordering text is rewritten and not copied: "dangerlevel" becomes
    // DangerLevel and "Desc" becomes DESC.
    const Case cases[] = {
        {Filter({}), "FROM Events ORDER BY EventId LIMIT 4294967295 OFFSET 0"},
        {paged, "FROM Events ORDER BY Date DESC LIMIT 30 OFFSET 60"},
        {Filter({Condition(u"EventType", u"=", Number(1))}, u"dangerlevel"),
         "FROM Events WHERE ((EventType = ?)) ORDER BY DangerLevel LIMIT 4294967295 OFFSET 0"},
    };
    for (const Case& item : cases) {
        qel::UserFilter userFilter;
        // The list statement takes a UserFilter, so each filter passes through here first. The
        // empty credential adds no restriction, which is why WHERE appears just in the case that
        // has a condition.
        ASSERT_EQ(qel::MakeUserFilter(item.filter, {}, userFilter), ozu::sOk);
        EXPECT_TRUE(qel::MakeListStatement(userFilter).sql.ends_with(item.ending)) << item.ending;
    }
}

}  // namespace
