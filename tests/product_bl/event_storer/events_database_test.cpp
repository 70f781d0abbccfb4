/*
 * Checks how an events database file is opened and brought up to the current table, and the small
 * helpers the SQL is built with. Each fixture test hands a file in its own scratch folder to
 * InitializeDatabase, which creates it, completes an older one or refuses it, and then inspects
 * the columns, rows and traces. The file is read by its path, so what is compared is what was
 * really written. The tests at the end need no file: they cover the mapping from fields to
 * columns, the escaping of texts and the parsing of a count.
 */
#include "product_bl/event_storer/events_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "test_database.h"

namespace {

using vorn_test::Cell;
using vorn_test::QueryValue;

std::vector<std::string> ColumnNames(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& row : vorn_test::Query(path, "PRAGMA table_info(Events)")) {
        names.push_back(*row[1]);
    }
    return names;
}

// Finds the part anywhere in a line, at any level. Returning all matches lets a test check that
// something was traced once, or not at all.
std::vector<std::string> TracesContaining(const ozu::RecordingTracer& tracer, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : tracer.Lines()) {
        if (line.text.find(part) != std::string::npos) {
            found.push_back(line.text);
        }
    }
    return found;
}

// The handle is declared last and so is released first, before the scratch folder with its file
// goes away.
class EventsDatabaseTest : public ::testing::Test {
protected:
    result_t Initialize() { return qel::InitializeDatabase(&tracer, path.c_str(), db); }

    ozu::RecordingTracer tracer;
    vorn_test::ScratchDirectory scratch;
    std::string path = scratch.File("events.db");
    std::unique_ptr<qel::SqliteDb> db;
};

TEST_F(EventsDatabaseTest, FreshFileHasEveryColumnInTableOrderAndThePartialIndex) {
    ASSERT_EQ(Initialize(), ozu::sOk);
    ASSERT_NE(db, nullptr);

    const auto names = ColumnNames(path);
    const std::vector<std::string> fixed = {"EventId",   "EventType", "Date",    "DangerLevel",
                                            "Initiator", "UserId",    "UserName"};
    // Seven fixed columns and 145 for the additional fields make 152. The fields start at index 7,
    // and the value 40, which has none, leaves no gap: index 47 already belongs to 41.
    ASSERT_EQ(names.size(), 152u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7), fixed);
    EXPECT_EQ(names[7], "FileName");
    EXPECT_EQ(names[7 + 40], "Information");  // 40 has no name; 41 follows 39
    EXPECT_EQ(names.back(), "ServerAddress");

    // SQLite keeps the text of the CREATE statement in sqlite_master, so the condition that makes
    // the index partial can be compared literally.
    const Cell index = QueryValue(path, "SELECT sql FROM sqlite_master WHERE name = 'Events$RuntimeTaskId'");
    EXPECT_EQ(index,
              "CREATE INDEX Events$RuntimeTaskId ON Events (RuntimeTaskId) WHERE RuntimeTaskId IS NOT NULL");
    const Cell table = QueryValue(path, "SELECT sql FROM sqlite_master WHERE name = 'Events'");
    // Compares the beginning of the statement alone; the remaining field columns are covered by
    // the names above.
    EXPECT_EQ(table->rfind("CREATE TABLE Events (EventId INTEGER PRIMARY KEY, EventType INTEGER NOT NULL, "
                           "Date DATETIME DEFAULT CURRENT_TIMESTAMP, DangerLevel INTEGER, Initiator INTEGER "
                           "DEFAULT 2, UserId INTEGER, UserName, FileName, ObjectName",
                           0),
              0u);
}

TEST_F(EventsDatabaseTest, SecondOpeningAddsNothingAndReportsEveryFieldColumnPresent) {
    ASSERT_EQ(Initialize(), ozu::sOk);
    db.reset();

    ozu::RecordingTracer second;
    ASSERT_EQ(qel::InitializeDatabase(&second, path.c_str(), db), ozu::sOk);
    EXPECT_EQ(ColumnNames(path).size(), 152u);
    EXPECT_TRUE(TracesContaining(second, "Alter db statement").empty());
    // One line for each field column; the seven fixed ones are not reported this way, hence 145
    // and not 152.
    EXPECT_EQ(TracesContaining(second, " is already present").size(), 145u);
    EXPECT_EQ(TracesContaining(second, "Column ServerAddress is already present").size(), 1u);
}

// SQLite ignores case in column names, so "filename" already serves as FileName and adding that
// column would fail as a duplicate. The old row gets 2 for Initiator through the column's default,
// while the other added columns read as NULL in it.
TEST_F(EventsDatabaseTest, OlderTableGainsTheMissingColumnsAndKeepsItsRows) {
    vorn_test::Execute(
        path,
        "CREATE TABLE Events (EventId INTEGER PRIMARY KEY, EventType INTEGER NOT NULL, Date DATETIME, "
        "DangerLevel INTEGER, filename, TaskName);"
        "INSERT INTO Events VALUES (5, 1, '1970-01-01 00:10:00', 4, 'a.txt', 'Scan')");
    ASSERT_EQ(Initialize(), ozu::sOk);

    const auto names = ColumnNames(path);
    EXPECT_EQ(names.size(), 152u);  // "filename" stands for FileName
    EXPECT_EQ(std::count(names.begin(), names.end(), "FileName"), 0);
    EXPECT_EQ(TracesContaining(tracer, "Alter db statement: ALTER TABLE Events ADD COLUMN UserName ").size(),
              1u);
    EXPECT_EQ(TracesContaining(
                  tracer, "Alter db statement: ALTER TABLE Events ADD COLUMN Initiator INTEGER DEFAULT 2")
                  .size(),
              1u);
    EXPECT_EQ(vorn_test::Query(
                  path, "SELECT EventId, Initiator, UserId, FileName, TaskName, ServerAddress FROM Events"),
              (vorn_test::Rows{{"5", "2", std::nullopt, "a.txt", "Scan", std::nullopt}}));
}

// Files of earlier versions hold every double quote of a text doubled; opened, they hold the texts as
// they were, once, and a file that holds them so already is left as it is.
TEST_F(EventsDatabaseTest, DoubledDoubleQuotesOfAnEarlierFileAreRestoredOnce) {
    // Each pair of escaped quotes is two quote characters in the file: o""k has to become o"k, and
    // the four in a""""b have to become two.
    vorn_test::Execute(
        path,
        "CREATE TABLE Events (EventId INTEGER PRIMARY KEY, EventType INTEGER NOT NULL, Date DATETIME, "
        "DangerLevel INTEGER, Initiator, UserId, UserName, FileName, TaskName);"
        "INSERT INTO Events VALUES (1, 1, NULL, 4, 2, 7, 'o\"\"k', 'q\"\"x.com', 'plain');"
        "INSERT INTO Events VALUES (2, 1, NULL, 4, 2, NULL, NULL, 'a\"\"\"\"b', NULL)");
    ASSERT_EQ(Initialize(), ozu::sOk);
    const vorn_test::Rows restored = {{"o\"k", "q\"x.com", "plain"}, {std::nullopt, "a\"\"b", std::nullopt}};
    EXPECT_EQ(vorn_test::Query(path, "SELECT UserName, FileName, TaskName FROM Events ORDER BY EventId"),
              restored);
    // The version stored in the file marks the texts as restored. Without it the next opening
    // would halve a""b once more and lose a real quote.
    EXPECT_EQ(vorn_test::Query(path, "PRAGMA user_version"), (vorn_test::Rows{{"1"}}));
    ASSERT_EQ(Initialize(), ozu::sOk);
    EXPECT_EQ(vorn_test::Query(path, "SELECT UserName, FileName, TaskName FROM Events ORDER BY EventId"),
              restored);
}

TEST_F(EventsDatabaseTest, FileThatIsNoDatabaseFailsWithTheLibrarysCode) {
    std::ofstream(path) << "this is not a database file, not at all, it is plain text of some length";
    int code = 0;
    // The result is just a general failure; SQLite's own code comes back through the last
    // argument, and the caller needs it to recognise a damaged file. No handle is left behind.
    EXPECT_EQ(qel::InitializeDatabase(&tracer, path.c_str(), db, &code), ozu::eFail);
    EXPECT_EQ(db, nullptr);
    EXPECT_TRUE(qel::IsDamagedDatabaseCode(code));
}

// SQLite creates a missing file but not a missing folder. The code for that must not count as
// damage, because there is no bad content to deal with.
TEST_F(EventsDatabaseTest, MissingDirectoryCannotBeOpened) {
    int code = 0;
    const std::string missing = scratch.File("no/such/events.db");
    EXPECT_TRUE(OZU_FAILED(qel::InitializeDatabase(&tracer, missing.c_str(), db, &code)));
    EXPECT_FALSE(qel::IsDamagedDatabaseCode(code));
    EXPECT_EQ(TracesContaining(tracer, "Error openning/creating events db: \"" + missing + "\"").size(), 1u);
}

TEST_F(EventsDatabaseTest, NextIdAndTotal) {
    struct Case {
        const char* rows;
        qel::Event::IdType nextId;
        std::uint32_t total;
    };
    // The next id is the largest id plus one, whatever the number or order of rows: ids 41 and 3
    // to 8 give 42 with a total of 7. An empty table gives 0, which differs from a table holding
    // just id 0.
    const Case cases[] = {
        {"", 0, 0},
        {"INSERT INTO Events (EventId, EventType) VALUES (0, 1)", 1, 1},
        {"INSERT INTO Events (EventId, EventType) VALUES (41, 1), (3, 1), (4, 1), (5, 1), (6, 1), (7, 1), "
         "(8, 1)",
         42, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        vorn_test::ScratchDirectory directory;
        const std::string file = directory.File("events.db");
        ASSERT_EQ(qel::InitializeDatabase(&tracer, file.c_str(), db), ozu::sOk);
        if (*c.rows != '\0') {
            vorn_test::Execute(file, c.rows);
        }
        // Starting values that no case expects, so an output left unwritten would be noticed.
        qel::Event::IdType nextId = -5;
        std::uint32_t total = 99;
        EXPECT_EQ(qel::GetLastEventId(&tracer, *db, nextId, total), ozu::sOk);
        EXPECT_EQ(nextId, c.nextId);
        EXPECT_EQ(total, c.total);
        // Releases the file before the folder of this case is removed at the end of the pass.
        db.reset();
    }
}

// The last index is 151, one less than the 152 columns. Values without a field, whether in a gap,
// past the end or as large as 0xFFFFFFFF, give no column instead of an index outside the table.
TEST(EventsTableColumnsTest, FieldNamesMapToTheirColumns) {
    const auto& columns = qel::EventsTableColumns::Get();
    EXPECT_EQ(columns.ColumnOf(qel::types::AdditionalName::FileName), 7u);
    EXPECT_EQ(columns.ColumnOf(qel::types::AdditionalName::ServerAddress), 151u);
    EXPECT_EQ(columns.ColumnOf(40), std::nullopt);
    EXPECT_EQ(columns.ColumnOf(149), std::nullopt);
    EXPECT_EQ(columns.ColumnOf(0xFFFFFFFF), std::nullopt);
    // The list begins with a comma, so it can be put directly behind the fixed column names.
    EXPECT_EQ(qel::AdditionalColumnList().rfind(", FileName, ObjectName, ", 0), 0u);
    EXPECT_TRUE(qel::AdditionalColumnList().ends_with(", ParentProcessName, ServerAddress"));
}

// A single quote would end an SQL literal and so is written twice. Double quotes have no meaning
// inside one and stay as they are: the three characters '"' become the five ''"''.
TEST(SqlTextTest, SingleQuotesAreDoubled) {
    struct Case {
        const char* text;
        const char* literal;
    };
    const Case cases[] = {
        {"", ""}, {"plain", "plain"}, {"it's", "it''s"}, {"say \"hi\"", "say \"hi\""}, {"'\"'", "''\"''"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qel::EscapeSqlText(c.text), c.literal) << c.text;
    }
}

// The callback has the form sqlite3_exec expects, where any result other than 0 aborts the query.
// NULL, an empty text, a sign or trailing characters are refused with -1.
TEST(ReadCountCallbackTest, ParsesOnlyUnsignedNumbers) {
    struct Case {
        const char* text;
        int result;
        std::uint32_t count;
    };
    const Case cases[] = {{"17", 0, 17}, {"0", 0, 0},    {nullptr, -1, 5},
                          {"-1", -1, 5}, {"12x", -1, 5}, {"", -1, 5}};
    for (const Case& c : cases) {
        // Starts at 5 so that a refused text can be seen to leave the count untouched.
        std::uint32_t count = 5;
        char* texts[] = {const_cast<char*>(c.text)};
        EXPECT_EQ(qel::ReadCountCallback(&count, 1, texts, nullptr), c.result) << (c.text ? c.text : "NULL");
        EXPECT_EQ(count, c.count);
    }
}

}  // namespace
