/*
 * Checks how rows of the Events table become qel::Event objects. Each test writes a row into a
 * scratch SQLite file and runs the product's own SELECT text through sqlite3_exec, which passes
 * the row to EventFetcher::callback. The fetcher either appends an event to the fixture's vector
 * or stops the statement, and then the tests look for the reason in the recording tracer. The
 * vector is emptied before each select, while the tracer keeps its lines for the whole test.
 */
#include "product_bl/event_storer/event_fetcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ozu/text/convert.h"
#include "ozu/trace/recording_tracer.h"
#include "product_bl/event_storer/events_database.h"
#include "test_database.h"

namespace {

namespace N = qel::types;
using ozu::types::VariantType;

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// The value of the event's field of that name as text: "u:" and the number, or "t:" and the text.
std::string Field(const qel::Event& event, N::AdditionalName::Type name) {
    ozu::types::variant_t value;
    // "none" keeps an absent field apart from an empty text, which gives "t:".
    if (OZU_FAILED(event.GetAdditionalData(name, value))) {
        return "none";
    }
    if (const auto* number = value.GetIf<VariantType::UInt32>()) {
        return "u:" + std::to_string(*number);
    }
    if (const auto* text = value.GetIf<VariantType::String16>()) {
        return "t:" + Narrow(*text);
    }
    return "type " + std::to_string(value.Type());
}

class EventFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::unique_ptr<qel::SqliteDb> db;
        // The handle closes when this function ends; what the tests need is the file with its
        // tables, which they open again by path.
        ASSERT_EQ(qel::InitializeDatabase(nullptr, database.c_str(), db), ozu::sOk);
    }

    // The events of the one row that the columns and their values make (the header columns of an
    // ordinary row first, unless `header` replaces them); false when the statement was stopped.
    bool Read(const std::string& columns, const std::string& values,
              const std::string& header = "7, 1, datetime(600, 'unixepoch'), 4, 2") {
        // Every case reuses EventId 7 by default, so the row before it has to go first.
        vorn_test::Execute(database, "DELETE FROM Events");
        // Both fragments bring their own leading comma: ", FileName" and ", '42'" extend the two
        // lists, and empty strings leave just the five header columns.
        vorn_test::Execute(database, "INSERT INTO Events (EventId, EventType, Date, DangerLevel, Initiator" +
                                         columns + ") VALUES (" + header + values + ")");
        return Select();
    }
    bool Select() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        events.clear();
        qel::EventFetcher fetcher(&tracer, events);
        // The fetcher travels as the context pointer. A non-zero return from the callback makes
        // sqlite3_exec give SQLITE_ABORT, and so this function false.
        const int code =
            sqlite3_exec(db, qel::EventSelectText().c_str(), &qel::EventFetcher::callback, &fetcher, nullptr);
        sqlite3_close(db);
        return code == SQLITE_OK;
    }

    // Searches everything traced since the test began, so the cases of one test need different
    // texts.
    bool Traced(const std::string& text) const {
        for (const auto& line : tracer.Lines()) {
            if (line.level == ozu::eTraceError && line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Has to stay above the path, whose initializer uses it.
    vorn_test::ScratchDirectory scratch;
    std::string database = scratch.File("events.db");
    ozu::RecordingTracer tracer{ozu::eTraceDebug};
    ozu::types::vector_t<qel::Event> events;
};

TEST_F(EventFetcherTest, SelectListHasEveryColumnOnce) {
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(qel::EventSelectText().rfind("SELECT EventId, EventType, strftime(\"%s\", Date), DangerLevel, "
                                           "Initiator, UserId, UserName, FileName, ObjectName",
                                           0),
              0u);
    EXPECT_TRUE(qel::EventSelectText().ends_with(", ParentProcessName, ServerAddress FROM Events"));
    ASSERT_TRUE(Read("", ""));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 7);
    EXPECT_EQ(events[0].type, N::EventName::TaskStateChanged);
    EXPECT_EQ(events[0].date, 600);
    EXPECT_EQ(events[0].dangerLevel, N::DangerLevel::Informational);
    EXPECT_EQ(events[0].initiator, N::Initiator::Product);
    EXPECT_FALSE(events[0].user);
    EXPECT_TRUE(events[0].additionalFields.empty());
}

TEST_F(EventFetcherTest, FieldTextsBecomeNumbersOrTexts) {
    struct Case {
        const char* stored;  // an SQL expression
        const char* field;
    };
    // A text becomes a number when it is an optional sign and digits only, with a magnitude below
    // 2^32. A minus then wraps: '-1' gives 4294967295 and '-4294967295' gives 1, while
    // '4294967296' stays text.
    const Case cases[] = {
        {"'42'", "u:42"},
        {"'-1'", "u:4294967295"},
        {"'+5'", "u:5"},
        {"'4294967296'", "t:4294967296"},
        {"'-4294967295'", "u:1"},
        {"'-4294967296'", "t:-4294967296"},
        {"'00042'", "u:42"},
        {"'-0'", "u:0"},
        {"'-'", "t:-"},
        {"'+-5'", "t:+-5"},
        {"' 5'", "t: 5"},
        {"'12abc'", "t:12abc"},
        {"''", "t:"},
        {"'it''s \"\"x\"\"'", "t:it's \"\"x\"\""},
        {"CAST(X'4A6FC3A9' AS TEXT)", "t:Jo\xC3\xA9"},  // UTF-8 where the locale's encoding fails
        {"CAST(X'FFFE' AS TEXT)", "t:<CORRUPTED>"},
    };
    for (const Case& item : cases) {
        ASSERT_TRUE(Read(", FileName", std::string(", ") + item.stored)) << item.stored;
        ASSERT_EQ(events.size(), 1u) << item.stored;
        EXPECT_EQ(Field(events[0], N::AdditionalName::FileName), item.field) << item.stored;
    }
}

TEST_F(EventFetcherTest, HeaderColumns) {
    struct Case {
        const char* what;
        const char* header;
        const char* columns;
        const char* values;
        std::function<void(const qel::Event&)> check;
    };
    // 4102444800 is above 2147483647, so the date would not survive in a signed 32-bit number. A
    // type that is no number reads as 0 and does not stop the row.
    const Case cases[] = {
        {"a date after 2038", "7, 1, datetime(4102444800, 'unixepoch'), 4, 2", "", "",
         [](const qel::Event& event) { EXPECT_EQ(event.date, 4102444800); }},
        {"an event type that is no number", "7, 'abc', datetime(600, 'unixepoch'), 4, 2", "", "",
         [](const qel::Event& event) { EXPECT_EQ(event.type, 0u); }},
        {"a user", "7, 1, datetime(600, 'unixepoch'), 4, 2", ", UserId, UserName",
         ", 1000, CAST(X'4A6FC3A9' AS TEXT)",
         [](const qel::Event& event) {
             ASSERT_TRUE(event.user);
             EXPECT_EQ(event.user->uid, 1000u);
             EXPECT_EQ(Narrow(event.user->name), "Jo\xC3\xA9");
         }},
        {"a user name without a user id", "7, 1, datetime(600, 'unixepoch'), 4, 2", ", UserName", ", 'alice'",
         [](const qel::Event& event) { EXPECT_FALSE(event.user); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        ASSERT_TRUE(Read(item.columns, item.values, item.header));
        ASSERT_EQ(events.size(), 1u);
        item.check(events[0]);
    }
}

TEST_F(EventFetcherTest, RowThatCannotBeConvertedStopsTheStatementAndIsTraced) {
    struct Case {
        const char* columns;
        const char* values;
        const char* reason;
    };
    // The bytes that a FileName turns into "<CORRUPTED>" stop the statement when they are in a
    // UserName.
    const Case cases[] = {
        {", UserId", ", 1000", "Empty UserName field"},
        {", UserId, UserName", ", 1000, CAST(X'FFFE' AS TEXT)", "not UTF-8"},
        {", Settings", ", 'garbage'", "Unexpected string 'garbage' in settings"},
    };
    for (const Case& item : cases) {
        EXPECT_FALSE(Read(item.columns, item.values)) << item.reason;
        EXPECT_TRUE(events.empty()) << item.reason;
        EXPECT_TRUE(Traced(item.reason)) << item.reason;
    }

    // A NULL mandatory column: the row's columns are traced, NULL as such.
    EXPECT_FALSE(Read("", "", "7, 1, datetime(600, 'unixepoch'), NULL, 2"));
    EXPECT_TRUE(Traced("callback: ") && Traced("Empty DangerLevel field"));
    // The trace names columns as the result set does, so the date appears under its whole strftime
    // expression.
    EXPECT_TRUE(
        Traced("callback: Current row fields:\nEventId: 7\nEventType: 1\n"
               "strftime(\"%s\", Date): 600\nDangerLevel: NULL\n"));
}

TEST_F(EventFetcherTest, FieldsOfTheSettingsTextAreNotReadFromTheirColumns) {
    // The settings text names TaskName, so that column's own value is ignored; TaskType is not in
    // the text and still comes from its column.
    ASSERT_TRUE(Read(", Settings, TaskName, TaskType", ", 'TaskName=Scan', 'from its column', 'ODS'"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Field(events[0], N::AdditionalName::Settings), "t:TaskName=Scan");
    EXPECT_EQ(Field(events[0], N::AdditionalName::TaskName), "none");
    EXPECT_EQ(Field(events[0], N::AdditionalName::TaskType), "t:ODS");
}

}  // namespace
