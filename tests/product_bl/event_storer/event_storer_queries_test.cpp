// The storer's queries on real database files: roles, filters, paging, dates, named files and the task
// history.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "ozu/trace/recording_tracer.h"
#include "query_records.h"
#include "storer_harness.h"
#include "test_database.h"

namespace {

namespace N = qel::types;
namespace fs = std::filesystem;
using ozu::types::variant_t;
using ozu::types::VariantType;
using Ids = std::vector<qel::Event::IdType>;

using vorn_test::Condition;
using vorn_test::Cred;
using vorn_test::Filter;
using vorn_test::Number;
using vorn_test::Text;

// count default elements: what a caller holds before a call that must leave it so.
template <class T>
ozu::types::vector_t<T> Held(std::size_t count) {
    ozu::types::vector_t<T> held;
    for (std::size_t i = 0; i < count; ++i) {
        held.emplace_back();
    }
    return held;
}

// Keeps the order of the events, so a comparison with an expected list checks the sorting as well
// as the selection.
Ids IdsOf(const ozu::types::vector_t<qel::Event>& events) {
    Ids ids;
    for (const auto& event : events) {
        ids.push_back(event.id);
    }
    return ids;
}

// A storer on a database file whose rows the test writes before it starts.
class StorerQueriesTest : public ::testing::Test {
protected:
    // Creates the table, adds the rows (column list, then one value list a row) and starts the storer.
    void Start(const std::string& columns = "", std::initializer_list<const char*> rows = {}) {
        // The connection that creates the table is closed again before the rows are written, so
        // the storer later starts on a file that this helper no longer holds open. A failing
        // ASSERT here leaves only Start, not the test that called it.
        std::unique_ptr<qel::SqliteDb> db;
        ASSERT_EQ(qel::InitializeDatabase(nullptr, database.c_str(), db), ozu::sOk);
        db.reset();
        for (const char* row : rows) {
            // A row is pasted in as SQL, not bound as a value: quotes inside a text must be
            // doubled, and calls such as datetime(600, 'unixepoch') are evaluated by SQLite.
            // Columns missing from the list are left to the table.
            vorn_test::Execute(database, "INSERT INTO Events (" + columns + ") VALUES (" + row + ")");
        }
        // The directory of the offline source has to exist, though empty, before the harness is
        // handed the source.
        fs::create_directory(offline.directory);
        ASSERT_EQ(harness.Start(database, offline), ozu::sOk);
    }
    qel::IEventStorer& Storer() { return harness.Storer(); }

    // Checks the result with EXPECT, so a test goes on after a mismatch and compares whatever the
    // call left in the list, which is empty at the start.
    ozu::types::vector_t<qel::Event> List(const qel::QueryFilter& filter,
                                          const ozu::optional_t<qel::UserCred>& cred = {},
                                          result_t expected = ozu::sOk) {
        ozu::types::vector_t<qel::Event> events;
        EXPECT_EQ(Storer().GetOwnEventsList(filter, events, cred), expected);
        return events;
    }
    std::uint32_t Count(const qel::QueryFilter& filter, const ozu::optional_t<qel::UserCred>& cred = {}) {
        // A value no test expects as a count, so a call that reports success without writing its
        // output is noticed.
        std::uint32_t count = 0xDEAD;
        EXPECT_EQ(Storer().GetOwnEventsCount(filter, count, cred), ozu::sOk);
        return count;
    }
    // Needs the exact level but only a part of the text, so a message may gain a prefix or a
    // suffix without breaking the tests that look for it.
    bool Traced(std::int32_t level, const std::string& text) const {
        for (const auto& line : tracer.Lines()) {
            if (line.level == level && line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The order of these members matters. The paths are built from scratch and the harness keeps
    // to the tracer's address, so both come first; destruction runs backwards, so the harness goes
    // before the directory with its database and before the tracer.
    ozu::RecordingTracer tracer{ozu::eTraceDebug};
    vorn_test::ScratchDirectory scratch;
    std::string database = scratch.File("events.db");
    qel::OfflineEventsSource offline{scratch.File("offline"), ::getuid()};
    vorn_test::StorerHarness harness{&tracer};
};

// The nine columns in the order in which the row literals below give their values; a column added
// here needs a value in each row that is started with this header.
constexpr char kHeader[] =
    "EventId, EventType, Date, DangerLevel, Initiator, UserId, UserName, AccessUserId, FileName";

TEST_F(StorerQueriesTest, AnAdministratorsEmptyFilterReadsEveryEventWithoutWhere) {
    Start(kHeader, {"1, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, NULL",
                    "2, 6, datetime(600, 'unixepoch'), 1, 2, 0, 'root', NULL, '/tmp/x'"});
    EXPECT_EQ(IdsOf(List({})), (Ids{1, 2}));
    EXPECT_EQ(IdsOf(List({}, Cred(0, qel::Role::Admin))), (Ids{1, 2}));
    EXPECT_EQ(Count({}), 2u);
    // Set once the query's line is found. Without it the checks inside the loop would pass
    // unnoticed if the trace text changed and no line matched.
    bool traced = false;
    for (const auto& line : tracer.Lines()) {
        if (line.level == ozu::eTraceDebug &&
            line.text.rfind("Executing query: SELECT EventId, EventType", 0) == 0) {
            EXPECT_EQ(line.text.find(" WHERE "), std::string::npos);
            // A filter with no limit set still gets a LIMIT: 4294967295 is the largest 32-bit
            // unsigned number. The order by EventId is also there without being asked for, which
            // makes the expected lists predictable.
            EXPECT_TRUE(line.text.ends_with(" FROM Events ORDER BY EventId LIMIT 4294967295 OFFSET 0"));
            traced = true;
        }
    }
    EXPECT_TRUE(traced);
}

// Row 1 is of a type open to all. Of the others, user 1000 sees row 3 through AccessUserId and row
// 4 through UserId, while 2 and 5 belong to root. So user 1000 reads 1, 3 and 4, user 1001 reads
// only 1, and an auditor reads all five.
TEST_F(StorerQueriesTest, RolesDecideWhatIsSeen) {
    // ThreatDetected (6) and ObjectDisinfected (9) are a user's own only; TaskStateChanged (1) is not.
    Start(kHeader, {
                       "1, 1, datetime(600, 'unixepoch'), 4, 2, 0, 'root', NULL, NULL",
                       "2, 6, datetime(600, 'unixepoch'), 1, 2, 0, 'root', NULL, NULL",
                       "3, 6, datetime(600, 'unixepoch'), 1, 2, NULL, NULL, '1000', NULL",
                       "4, 9, datetime(600, 'unixepoch'), 4, 1, 1000, 'alice', NULL, NULL",
                       "5, 9, datetime(600, 'unixepoch'), 4, 1, 0, 'root', '0', NULL",
                   });
    // Two conditions joined by OR show whether the user's narrowing applies to both. AND binds
    // tighter than OR in SQL, so "type 6 OR type 9 AND own" without brackets would also let root's
    // row 2 through; the user must get 3 and 4 only.
    const auto either = Filter(
        {Condition(u"EventType", u"=", Number(6)), Condition(u"EventType", u"=", Number(9), 0, u"OR")});
    struct Case {
        const char* what;
        qel::QueryFilter filter;
        ozu::optional_t<qel::UserCred> cred;
        Ids ids;
    };
    const Case cases[] = {
        {"user", {}, Cred(1000, qel::Role::User), {1, 3, 4}},
        {"user, two conditions joined by OR", either, Cred(1000, qel::Role::User), {3, 4}},
        {"another user", {}, Cred(1001, qel::Role::User), {1}},
        {"auditor", {}, Cred(1000, qel::Role::Auditor), {1, 2, 3, 4, 5}},
        {"auditor, two conditions", either, Cred(1000, qel::Role::Auditor), {2, 3, 4, 5}},
    };
    // List and count are asked with the same filter and credentials, because both have to narrow
    // by role in the same way.
    for (const Case& item : cases) {
        EXPECT_EQ(IdsOf(List(item.filter, item.cred)), item.ids) << item.what;
        EXPECT_EQ(Count(item.filter, item.cred), item.ids.size()) << item.what;
    }

    // Without a role nothing is read, and what the caller held stays.
    auto events = Held<qel::Event>(1);
    // Any value other than zero serves here: a refused count must leave it alone, not reset it.
    std::uint32_t count = 7;
    EXPECT_EQ(Storer().GetOwnEventsList({}, events, Cred(1000, 0)), ozu::eAccessDenied);
    EXPECT_EQ(Storer().GetOwnEventsCount({}, count, Cred(1000, 0)), ozu::eAccessDenied);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(count, 7u);
    // The error trace carries the text of the failed call, which shows that the refusal came from
    // building the user's filter and not from the database.
    EXPECT_TRUE(Traced(ozu::eTraceError, "MakeUserFilter(filter, userCred, userFilter)"));
}

TEST_F(StorerQueriesTest, ARefusedFilterReadsNothing) {
    Start(kHeader, {"1, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, NULL"});
    qel::QueryFilter ordered;
    // Two sort keys without a comma between them. The filter is refused for the own database and
    // for a named file alike.
    ordered.orderBy = u"Date Desc EventId";
    auto events = Held<qel::Event>(1);
    EXPECT_EQ(Storer().GetOwnEventsList(Filter({Condition(u"EventType", u";", Number(1))}), events, {}),
              ozu::eInvalidArgument);
    EXPECT_EQ(Storer().GetOwnEventsList(ordered, events, {}), ozu::eInvalidArgument);
    EXPECT_EQ(Storer().GetEventsListFromFile(ordered, database.c_str(), events, {}), ozu::eInvalidArgument);
    EXPECT_EQ(events.size(), 1u);
    // The refusal comes before any statement is run: not even the start of a query is traced.
    EXPECT_FALSE(Traced(ozu::eTraceDebug, "Executing query: "));
}

// Row 3 holds what would remain of "it's" if the value were cut at its quote, so a wrongly quoted
// search for row 1 would show up as row 3 or as an error.
TEST_F(StorerQueriesTest, QuotedValuesMatchExactly) {
    // Texts are stored as they are.
    Start(kHeader, {"1, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, 'it''s'",
                    "2, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, 'say \"hi\"'",
                    "3, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, 'it'"});
    struct Case {
        const char16_t* op;
        const char* value;
        Ids ids;
    };
    // The LIKE pattern looks for a single quote anywhere and finds row 1 but not row 2, whose
    // quotes are double. The last value reads like SQL, yet it is compared as plain text, so no
    // row matches; taken as a condition it would match all three.
    const Case cases[] = {
        {u"=", "it's", {1}},   {u"=", "say \"hi\"", {2}},  {u"=", "it", {3}},
        {u"LIKE", "%'%", {1}}, {u"=", "x' OR '1'='1", {}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(IdsOf(List(Filter({Condition(u"FileName", item.op, Text(item.value))}))), item.ids)
            << item.value;
    }
}

// Offset and limit apply after filter and order. With five rows, limit 2 and offset 1 give 2 and
// 3; in descending order the same page skips 5 and gives 4 and 3. The count is that of the rows
// which pass the filter, whatever the page.
TEST_F(StorerQueriesTest, LimitAndOffsetPageTheListAndNeverChangeTheCount) {
    Start("EventId, EventType, DangerLevel", {"1, 1, 4", "2, 1, 4", "3, 1, 4", "4, 1, 4", "5, 6, 4"});
    qel::QueryFilter page;
    page.limit = 2;
    page.offset = 1;
    EXPECT_EQ(IdsOf(List(page)), (Ids{2, 3}));
    EXPECT_EQ(Count(page), 5u);
    page.orderBy = u"EventId desc";
    EXPECT_EQ(IdsOf(List(page)), (Ids{4, 3}));
    page.offset = 5;
    EXPECT_TRUE(List(page).empty());
    // A limit of zero means no rows, not "no limit"; only a filter whose limit was never set reads
    // everything.
    page.limit = 0;
    page.offset = 0;
    EXPECT_TRUE(List(page).empty());
    auto ofType = Filter({Condition(u"EventType", u"=", Number(1))});
    // Four rows have type 1, so offset 3 leaves just the last of them, while the count stays at 4.
    ofType.limit = 1;
    ofType.offset = 3;
    EXPECT_EQ(IdsOf(List(ofType)), (Ids{4}));
    EXPECT_EQ(Count(ofType), 4u);
}

// A listing paged by its offsets continues from the last row each page returned, from the own database
// and from a named file; every page holds what a fresh query of its offset by another caller holds,
// also when events arrive between the pages, for the newest first and for a user's narrowing.
TEST_F(StorerQueriesTest, APagedListingReadsWhatFreshQueriesOfItsOffsetsRead) {
    Start(kHeader, {
                       "1, 1, datetime(600, 'unixepoch'), 4, 2, 0, 'root', NULL, NULL",
                       "2, 6, datetime(600, 'unixepoch'), 1, 2, 0, 'root', NULL, NULL",
                       "3, 6, datetime(600, 'unixepoch'), 1, 2, NULL, NULL, '1000', NULL",
                       "4, 9, datetime(600, 'unixepoch'), 4, 1, 1000, 'alice', NULL, NULL",
                       "5, 1, datetime(600, 'unixepoch'), 4, 2, 1000, 'alice', NULL, NULL",
                       "6, 6, datetime(600, 'unixepoch'), 1, 2, 1000, 'alice', NULL, NULL",
                       "7, 9, datetime(600, 'unixepoch'), 4, 1, 0, 'root', '0', NULL",
                       "8, 1, datetime(600, 'unixepoch'), 4, 2, 0, 'root', NULL, NULL",
                       "9, 6, datetime(600, 'unixepoch'), 1, 2, 1001, 'bob', NULL, NULL",
                       "10, 1, datetime(600, 'unixepoch'), 4, 2, 0, 'root', NULL, NULL",
                       "11, 6, datetime(600, 'unixepoch'), 1, 2, NULL, NULL, '1000', NULL",
                       "12, 1, datetime(600, 'unixepoch'), 4, 2, 1001, 'bob', NULL, NULL",
                   });
    const std::string copy = scratch.File("copy.db");
    // VACUUM INTO writes a complete new database file, including rows that are still in the
    // write-ahead log, which a plain copy of the main file could miss.
    vorn_test::Execute(database, "VACUUM INTO '" + copy + "'");
    // With a rollback journal, later inserts land in the copy itself and not in a log file beside
    // it.
    vorn_test::Execute(copy, "PRAGMA journal_mode=DELETE");
    // The pid tells two callers with the same user and role apart. It does not change which rows
    // they may see, so their results can be compared directly.
    const auto caller = [](std::uint32_t uid, std::uint32_t role, std::int32_t pid) {
        auto cred = Cred(uid, role);
        cred->pid = pid;
        return cred;
    };
    const std::uint32_t admin = qel::Role::Admin;
    const std::uint32_t user = qel::Role::User;
    struct Case {
        const char* what;
        const char16_t* orderBy;
        ozu::optional_t<qel::UserCred> cred;
        bool file;
        bool arrivals;
    };
    const Case cases[] = {
        {"own, oldest first", u"", caller(0, admin, 11), false, true},
        {"own, newest first", u"EventId DESC", caller(0, admin, 11), false, true},
        {"own, a user's", u"eventid asc", caller(1000, user, 12), false, true},
        {"own, a user's newest first", u"EventId desc", caller(1000, user, 12), false, false},
        {"file, oldest first", u"", caller(0, admin, 13), true, false},
        // The file is opened as the service: the narrowing of root's own events with the User role alone.
        {"file, a user's newest first", u"EventId DESC", caller(0, user, 13), true, false},
        {"file, written between the pages", u"", caller(0, admin, 13), true, true},
    };
    // The pages read past the last row of the page before them.
    const auto continued = [&] {
        std::size_t lines = 0;
        for (const auto& line : tracer.Lines()) {
            lines += line.text.starts_with("Executing query: ") &&
                     (line.text.find("EventId > ") != std::string::npos ||
                      line.text.find("EventId < ") != std::string::npos);
        }
        return lines;
    };
    // Runs on across the cases, because the receiver belongs to the one harness they share and
    // counts its events from the start of the test. Events published in one case stay in the
    // database for the next ones.
    std::size_t published = 0;
    // Starts well above the pids 11 to 13 of the paging callers and grows with each use, so a
    // fresh query comes from a caller without an earlier page to continue.
    std::int32_t freshCaller = 1000;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        const std::size_t continuedBefore = continued();
        // Reads the copy or the storer's own database, as the case says, and returns the ids
        // alone.
        const auto list = [&](const qel::QueryFilter& filter, const ozu::optional_t<qel::UserCred>& cred) {
            ozu::types::vector_t<qel::Event> events;
            EXPECT_EQ(item.file ? Storer().GetEventsListFromFile(filter, copy.c_str(), events, cred)
                                : Storer().GetOwnEventsList(filter, events, cred),
                      ozu::sOk);
            return IdsOf(events);
        };
        qel::QueryFilter filter;
        filter.orderBy = item.orderBy;
        filter.limit = 3;
        std::size_t rows = 0;
        // The loop normally ends at the first empty page; the bound of ten only keeps it finite if
        // a page never comes back empty.
        for (std::uint32_t page = 0; page < 10; ++page) {
            filter.offset = 3 * page;
            const Ids ids = list(filter, item.cred);
            auto fresh = item.cred;
            fresh->pid = ++freshCaller;
            // Both reads happen before the next event arrives, so they look at the same rows. With
            // the newest first, one arrival after page 0 shifts the rows by one: offset 3 then
            // begins with the last row of page 0 again, and the paging caller must get that
            // repeated row just as the fresh one does.
            EXPECT_EQ(ids, list(filter, fresh)) << "offset " << filter.offset;
            rows += ids.size();
            if (ids.empty()) {
                break;
            }
            // Events arrive only after the first three pages. The later pages therefore follow one
            // another with nothing new between them, and the listing comes to an end.
            if (item.arrivals && page < 3 && !item.file) {
                harness.Bus().Publish(qel::Event(N::EventName::TaskStateChanged,
                                                 N::DangerLevel::Informational, N::Initiator::Product));
                // Waits for the event to come through before the next page is read; otherwise it
                // could arrive between the two reads that are compared.
                harness.receiver.WaitFor(++published);
            } else if (item.arrivals && page < 3) {
                // Written through a separate connection, so the storer has to notice by itself
                // that the file has changed.
                vorn_test::Execute(copy,
                                   "INSERT INTO Events (EventType, Date, DangerLevel, Initiator) VALUES "
                                   "(1, datetime(600, 'unixepoch'), 4, 2)");
            }
        }
        // More than one page was compared. The shortest case is root with the User role on the
        // file: the type 1 rows 1, 5, 8, 10 and 12 and its own 2 and 7, newest first in pages of
        // 12, 10, 8, then 7, 5, 2, then 1.
        EXPECT_GT(rows, 3u);
        // Equal pages alone would also come from running each one from scratch; this proves that
        // the case really took the continued path at least once.
        EXPECT_GT(continued(), continuedBefore) << "no page was continued";
    }
}

// The page after a full page of a file is read ahead; a request gets from it what it would have read
// itself: fewer rows when it asks for fewer, none once the file changed, its failure when it failed.
TEST_F(StorerQueriesTest, APageReadAheadIsWhatItsRequestReads) {
    Start(kHeader, {});
    for (int id = 1; id <= 10; ++id) {
        vorn_test::Execute(database, "INSERT INTO Events (" + std::string(kHeader) + ") VALUES (" +
                                         std::to_string(id) +
                                         ", 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, NULL)");
    }
    const std::string copy = scratch.File("copy.db");
    vorn_test::Execute(database, "VACUUM INTO '" + copy + "'");
    vorn_test::Execute(copy, "PRAGMA journal_mode=DELETE");
    auto cred = Cred(0, qel::Role::Admin);
    // One fixed pid for the whole test: the requests must look like a single caller moving through
    // the file.
    cred->pid = 21;
    const auto page = [&](std::uint32_t limit, std::uint32_t offset) {
        qel::QueryFilter filter;
        filter.limit = limit;
        filter.offset = offset;
        ozu::types::vector_t<qel::Event> events;
        EXPECT_EQ(Storer().GetEventsListFromFile(filter, copy.c_str(), events, cred), ozu::sOk);
        return IdsOf(events);
    };
    // The first page is full, so more is read ahead than the next request, for two rows, takes. It
    // gets 4 and 5, and the following page must start at 6: a row read ahead but not handed out
    // may not be lost. The last page starts behind row 10 and is empty.
    EXPECT_EQ(page(3, 0), (Ids{1, 2, 3}));
    EXPECT_EQ(page(2, 3), (Ids{4, 5}));
    EXPECT_EQ(page(2, 5), (Ids{6, 7}));
    EXPECT_EQ(page(3, 7), (Ids{8, 9, 10}));
    EXPECT_EQ(page(3, 10), (Ids{}));

    // Reads the first page again so that the rows after it are read ahead once more, this time
    // before the file changes.
    EXPECT_EQ(page(3, 0), (Ids{1, 2, 3}));
    vorn_test::Execute(copy, "DELETE FROM Events WHERE EventId IN (4, 5)");
    // With 4 and 5 deleted, the rows are 1, 2, 3, 6, 7, 8, 9, 10, and offset 3 starts at 6.
    // Answering from what was read ahead would return deleted rows.
    EXPECT_EQ(page(3, 3), (Ids{6, 7, 8}));

    // A row that cannot be read fails its page whether or not the page was read ahead.
    EXPECT_EQ(page(2, 0), (Ids{1, 2}));
    // A user id without a user name makes the row unreadable. The rows at offset 2 are now 3 and
    // 6, so that page has to fail.
    vorn_test::Execute(copy, "UPDATE Events SET UserId = 1000 WHERE EventId = 3");
    ozu::types::vector_t<qel::Event> events;
    qel::QueryFilter filter;
    filter.limit = 2;
    filter.offset = 2;
    EXPECT_EQ(Storer().GetEventsListFromFile(filter, copy.c_str(), events, cred), ozu::eFail);
    // The same once more, but with the bad row already in the file when the first page is read.
    // Whatever reading ahead runs into must not spoil page 1, 2; the failure belongs to the
    // request for the next page.
    EXPECT_EQ(page(2, 0), (Ids{1, 2}));
    EXPECT_EQ(Storer().GetEventsListFromFile(filter, copy.c_str(), events, cred), ozu::eFail);

    // Several small pages are read ahead at once: a row that cannot be read fails only its own page,
    // not the pages before it.
    vorn_test::Execute(copy, "UPDATE Events SET UserId = NULL WHERE EventId = 3");
    // Row 3 is readable again and row 9 is not. Pages of two are then 1, 2, then 3, 6, then 7, 8,
    // then 9, 10, so the failure is due at offset 6 and no earlier.
    vorn_test::Execute(copy, "UPDATE Events SET UserId = 1000 WHERE EventId = 9");
    EXPECT_EQ(page(2, 0), (Ids{1, 2}));
    EXPECT_EQ(page(2, 2), (Ids{3, 6}));
    EXPECT_EQ(page(2, 4), (Ids{7, 8}));
    filter.offset = 6;
    EXPECT_EQ(Storer().GetEventsListFromFile(filter, copy.c_str(), events, cred), ozu::eFail);
}

// A page holds no more text than one answer carries, also when part of it was read ahead and the
// rest by its request: rows 10 to 24 hold names of 920,000 bytes, thirteen of which fit in one answer
// and fourteen do not. The pauses let each read-ahead end on its own, so that page (14, 9) is taken in
// parts: row 10 read ahead, and the thirteen after it by the request; it fails however it is read.
TEST_F(StorerQueriesTest, APageTakenInPartsHoldsNoMoreTextThanOneAnswer) {
    Start(kHeader, {});
    for (int id = 1; id <= 24; ++id) {
        // hex() writes two digits for each byte, so 460,000 zero bytes become 920,000 characters,
        // which replace() turns into the letter a. Rows 1 to 9 get a one-letter name and add next
        // to nothing to the size of a page.
        const std::string file = id >= 10 ? "replace(hex(zeroblob(460000)), '0', 'a')" : "'f'";
        vorn_test::Execute(database,
                           "INSERT INTO Events (" + std::string(kHeader) + ") VALUES (" + std::to_string(id) +
                               ", 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, " + file + ")");
    }
    const std::string copy = scratch.File("copy.db");
    vorn_test::Execute(database, "VACUUM INTO '" + copy + "'");
    vorn_test::Execute(copy, "PRAGMA journal_mode=DELETE");
    auto cred = Cred(0, qel::Role::Admin);
    cred->pid = 22;
    Ids ids;
    const auto page = [&](std::uint32_t limit, std::uint32_t offset) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        qel::QueryFilter filter;
        filter.limit = limit;
        filter.offset = offset;
        ozu::types::vector_t<qel::Event> events;
        // Returned and not checked here, because one of the calls below has to fail; ids is filled
        // in either case.
        const result_t result = Storer().GetEventsListFromFile(filter, copy.c_str(), events, cred);
        ids = IdsOf(events);
        return result;
    };
    const auto range = [](qel::Event::IdType first, qel::Event::IdType last) {
        Ids all;
        for (qel::Event::IdType id = first; id <= last; ++id) {
            all.push_back(id);
        }
        return all;
    };
    EXPECT_EQ(page(2, 0), ozu::sOk);
    EXPECT_EQ(ids, range(1, 2));
    EXPECT_EQ(page(7, 2), ozu::sOk);
    EXPECT_EQ(ids, range(3, 9));
    // Offset 9 starts at row 10. Fourteen rows carry 14 x 920,000 = 12,880,000 bytes of names and
    // are too many; the thirteen asked for next carry 11,960,000 and fit. The failure must not
    // stick to the offset, as the smaller page succeeds straight after it.
    EXPECT_EQ(page(14, 9), ozu::eFail);
    EXPECT_EQ(page(13, 9), ozu::sOk);
    EXPECT_EQ(ids, range(10, 22));
}

// The rows lie one second before the instant, on it and one hour after it. The zone set here is
// nine hours from UTC, so treating the value as local time would move the bound past all three
// rows, in one direction or the other.
TEST_F(StorerQueriesTest, SecondsAndTheSameInstantAsATimeSelectTheSameRowsInAnyZone) {
    constexpr std::int64_t kSeconds = 1700000000;
    Start("EventId, EventType, DangerLevel, Date",
          {"1, 1, 4, datetime(1699999999, 'unixepoch')", "2, 1, 4, datetime(1700000000, 'unixepoch')",
           "3, 1, 4, datetime(1700003600, 'unixepoch')"});
    const char* zone = std::getenv("TZ");
    // Copied before TZ is changed, since setenv may invalidate the text getenv pointed to.
    // Afterwards the pointer serves only to tell whether the variable was set at all.
    const std::string saved = zone != nullptr ? zone : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // One instant in three forms: a number of seconds, the same digits as text, and a date in
    // ticks, made by scaling the seconds and adding the ticks of the POSIX epoch.
    const variant_t values[] = {
        variant_t::Make<VariantType::UInt64>(std::uint64_t{kSeconds}),
        Text("1700000000"),
        variant_t::Make<VariantType::DateTime>(kSeconds * ozu::datetime::kTicksPerSecond +
                                               ozu::datetime::kPosixEpochTicks),
    };
    for (const variant_t& value : values) {
        // The row on the instant itself belongs to ">=" and not to "<", so the two queries split
        // the three rows without overlap. EXPECT lets the loop run on, so that the zone is put
        // back below even after a mismatch.
        EXPECT_EQ(IdsOf(List(Filter({Condition(u"Date", u">=", value)}))), (Ids{2, 3})) << value.Type();
        EXPECT_EQ(IdsOf(List(Filter({Condition(u"Date", u"<", value)}))), (Ids{1})) << value.Type();
    }
    // The environment is shared by the whole process, so later tests would otherwise run in the
    // changed zone. A variable that was not set is removed again, not left behind empty.
    zone != nullptr ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

// Row 2 has a user id but no user name. Row 1 is readable, yet it is not returned on its own: the
// query fails as a whole and the caller's three elements stay.
TEST_F(StorerQueriesTest, ARowThatCannotBeReadFailsTheWholeQuery) {
    Start(kHeader, {"1, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, NULL",
                    "2, 1, datetime(600, 'unixepoch'), 4, 2, 1000, NULL, NULL, NULL"});
    auto events = Held<qel::Event>(3);
    EXPECT_EQ(Storer().GetOwnEventsList({}, events, {}), ozu::eFail);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_TRUE(Traced(ozu::eTraceError, "Empty UserName field"));
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot read events from db"));
    EXPECT_EQ(Storer().GetEventsListFromFile({}, database.c_str(), events, {}), ozu::eFail);
    EXPECT_EQ(events.size(), 3u);
    // The count reads no row.
    EXPECT_EQ(Count({}), 2u);
}

TEST_F(StorerQueriesTest, NamedFiles) {
    Start(kHeader, {"1, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, NULL"});
    // A later event stays in the writer's log for a while; the own file is read through its connection.
    harness.Bus().Publish(
        qel::Event(N::EventName::TaskStateChanged, N::DangerLevel::Informational, N::Initiator::Product));
    harness.receiver.WaitFor(1);

    const std::string copy = scratch.File("copy.db");
    // Made after the published event has come through, so the copy holds both events.
    vorn_test::Execute(database, "VACUUM INTO '" + copy + "'");
    const std::string link = scratch.File("link.db");
    // The link points to the good copy, so its failure below is due to the link itself and not to
    // what it leads to.
    fs::create_symlink(copy, link);
    const std::string fifo = scratch.File("fifo");
    // Opening a pipe for reading normally blocks until someone opens it for writing, which nobody
    // does here. The time limit in the loop is there to catch that.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = scratch.File("text.db");
    std::ofstream(text) << "not a database\n";
    const std::string other = scratch.File("other.db");
    // A proper database that lacks the Events table, unlike the text file, which is no database at
    // all.
    vorn_test::Execute(other, "CREATE TABLE Other (x)");

    struct Case {
        std::string path;
        result_t result;
        std::size_t events;
    };
    const Case cases[] = {
        {copy, ozu::sOk, 2},
        {database, ozu::sOk, 2},
        {database + "-wal", ozu::eFail, 0},
        {scratch.File("missing.db"), ozu::eFail, 0},
        {scratch.Path().string(), ozu::eFail, 0},
        {link, ozu::eFail, 0},
        {fifo, ozu::eFail, 0},
        {text, ozu::eFail, 0},
        {other, ozu::eFail, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path);
        ozu::types::vector_t<qel::Event> events;
        std::uint32_t count = 0xDEAD;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Storer().GetEventsListFromFile({}, item.path.c_str(), events, {}), item.result);
        EXPECT_EQ(Storer().GetEventsCountFromFile({}, item.path.c_str(), count, {}), item.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(events.size(), item.events);
        // On failure the count must still hold its start value; a zero would look like a file
        // without events.
        EXPECT_EQ(count, item.result == ozu::sOk ? item.events : 0xDEAD);
    }
    // Nothing was created beside the files or in their place.
    EXPECT_FALSE(fs::exists(scratch.File("missing.db")));
    EXPECT_FALSE(fs::exists(copy + "-wal"));
    EXPECT_FALSE(fs::exists(copy + "-shm"));
    EXPECT_FALSE(fs::exists(copy + "-journal"));
}

TEST_F(StorerQueriesTest, NamedFilesAreOpenedWithTheCallersRights) {
    // Only root can take on the rights of another user, so any other account skips the test.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "takes another user's credentials";
    }
    Start(kHeader, {"1, 1, datetime(600, 'unixepoch'), 4, 2, NULL, NULL, NULL, NULL"});
    const fs::path folder = scratch.Path() / "shared";
    fs::create_directory(folder);
    const std::string copy = (folder / "copy.db").string();
    vorn_test::Execute(database, "VACUUM INTO '" + copy + "'");
    // The role is Admin so that it hides no rows and causes no refusal; what decides here is only
    // whether this user may reach and read the file.
    const auto nobody = Cred(65534, qel::Role::Admin);
    const auto read = [&](const std::string& path) {
        ozu::types::vector_t<qel::Event> events;
        return Storer().GetEventsListFromFile({}, path.c_str(), events, nobody);
    };
    ::chmod(scratch.Path().c_str(), 0700);
    ::chmod(folder.c_str(), 0755);
    ::chmod(copy.c_str(), 0644);
    // The file and its own folder are open to everyone at this point; the closed folder above them
    // is enough to refuse the caller. Once that is opened, the same path succeeds.
    EXPECT_EQ(read(copy), ozu::eFail) << "a folder on the way the user may not pass";
    ::chmod(scratch.Path().c_str(), 0755);
    EXPECT_EQ(read(copy), ozu::sOk);
    ::chmod(copy.c_str(), 0600);
    EXPECT_EQ(read(copy), ozu::eFail) << "a file only its owner may read";
    // The service's own database is checked as any file, though not opened for it.
    ::chmod(database.c_str(), 0644);
    EXPECT_EQ(read(database), ozu::sOk);
    ::chmod(database.c_str(), 0600);
    // The storer has this database open already, but that gives the caller no right to it: with
    // mode 0600 the request fails as it does for the copy.
    EXPECT_EQ(read(database), ozu::eFail);
    ozu::types::vector_t<qel::Event> events;
    // The copy still has mode 0600. Root reads it, so the earlier failure was about the caller and
    // not about the file.
    EXPECT_EQ(Storer().GetEventsListFromFile({}, copy.c_str(), events, Cred(0, qel::Role::Admin)), ozu::sOk);
    EXPECT_EQ(events.size(), 1u);
}

constexpr char kHistory[] =
    "EventId, EventType, Date, Initiator, TaskId, TaskName, TaskType, TaskState, RuntimeTaskId, UserId, "
    "UserName";

// Keeps the order of the tasks, so the tests also check the order in which they are listed.
std::vector<std::string> TaskNames(const ozu::types::vector_t<qel::core::TaskInfo>& tasks) {
    std::vector<std::string> names;
    for (const auto& task : tasks) {
        names.push_back(ozu::text::Utf16ToUtf8<std::string>(task.taskName));
    }
    return names;
}

// Type 22 marks a start of the application. The last one before moment 1000 is row 3, as row 13 is
// at the moment and not before it. Between them state 1 starts a run and state 6 ends it, matched
// by RuntimeTaskId: run 2 is closed, run 3 ends only at 1000 and still counts, task 4 closed run 4
// but not run 5, and run 6 was never closed. Paused has no start, and Current lies after the
// moment.
TEST_F(StorerQueriesTest, InterruptedTasksAreTheUnstoppedStartsOfTheLastRunBeforeTheMoment) {
    Start(kHistory,
          {
              "1, 22, datetime(10, 'unixepoch'), 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
              "2, 1, datetime(20, 'unixepoch'), 2, '1', 'Older', 'ODS', '1', '1', NULL, NULL",
              "3, 22, datetime(100, 'unixepoch'), 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
              "4, 1, datetime(110, 'unixepoch'), 2, '2', 'Stopped', 'ODS', '1', '2', NULL, NULL",
              "5, 1, datetime(120, 'unixepoch'), 2, '2', 'Stopped', 'ODS', '6', '2', NULL, NULL",
              "6, 1, datetime(130, 'unixepoch'), 2, '3', 'StoppedLate', 'ODS', '1', '3', NULL, NULL",
              "7, 1, datetime(1000, 'unixepoch'), 2, '3', 'StoppedLate', 'ODS', '6', '3', NULL, NULL",
              "8, 1, datetime(140, 'unixepoch'), 2, '4', 'Twice', 'ODS', '1', '4', NULL, NULL",
              "9, 1, datetime(150, 'unixepoch'), 2, '4', 'Twice', 'ODS', '6', '4', NULL, NULL",
              "10, 1, datetime(160, 'unixepoch'), 2, '4', 'Twice', 'ODS', '1', '5', NULL, NULL",
              "11, 1, datetime(170, 'unixepoch'), 1, '5', 'Alices', 'ODS', '1', '6', 1000, 'alice'",
              "12, 1, datetime(180, 'unixepoch'), 2, '6', 'Paused', 'ODS', '3', '7', NULL, NULL",
              "13, 22, datetime(1000, 'unixepoch'), 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
              "14, 1, datetime(1001, 'unixepoch'), 2, '7', 'Current', 'ODS', '1', '8', NULL, NULL",
          });
    // Two elements are held beforehand to show that a successful call replaces the list: three
    // names are expected, not five.
    auto tasks = Held<qel::core::TaskInfo>(2);
    ASSERT_EQ(Storer().GetInterruptedTasks(tasks, 1000), ozu::sOk);
    // An ASSERT, because the lines below index into the list up to its third element.
    ASSERT_EQ(TaskNames(tasks), (std::vector<std::string>{"StoppedLate", "Twice", "Alices"}));
    EXPECT_EQ(tasks[0].taskId, 3u);
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(tasks[0].taskType), "ODS");
    EXPECT_EQ(tasks[0].initiator, N::Initiator::Product);
    EXPECT_FALSE(tasks[0].user);
    ASSERT_TRUE(tasks[2].user);
    EXPECT_EQ(tasks[2].user->uid, 1000u);
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(tasks[2].user->name), "alice");
    EXPECT_EQ(tasks[2].initiator, N::Initiator::User);
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Found 3 interrupted tasks"));

    // An earlier moment looks at the run before.
    ASSERT_EQ(Storer().GetInterruptedTasks(tasks, 90), ozu::sOk);
    // Before 90 the last start of the application is row 1 at 10, and the only run begun between
    // the two is that of row 2.
    EXPECT_EQ(TaskNames(tasks), (std::vector<std::string>{"Older"}));
}

TEST_F(StorerQueriesTest, InterruptedTasksOfShortHistories) {
    // The storer starts on an empty table; the cases then swap the rows underneath it through a
    // connection of their own.
    Start();
    struct Case {
        const char* what;
        std::vector<const char*> rows;
        result_t result;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"no ApplicationStarted: all the history counts",
         {"1, 1, datetime(20, 'unixepoch'), 2, '1', 'Alone', 'ODS', '1', '1', NULL, NULL"},
         ozu::sOk,
         {"Alone"}},
        {"nothing started",
         {"1, 22, datetime(20, 'unixepoch'), 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL"},
         ozu::sOk,
         {}},
        {"a start without a task name fails the query",
         {"1, 1, datetime(20, 'unixepoch'), 2, '1', NULL, 'ODS', '1', '1', NULL, NULL"},
         ozu::eFail,
         {"kept", "kept"}},
        {"a user without a name fails the query",
         {"1, 1, datetime(20, 'unixepoch'), 2, '1', 'Alone', 'ODS', '1', '1', 1000, NULL"},
         ozu::eFail,
         {"kept", "kept"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        vorn_test::Execute(database, "DELETE FROM Events");
        for (const char* row : item.rows) {
            vorn_test::Execute(database,
                               std::string("INSERT INTO Events (") + kHistory + ") VALUES (" + row + ")");
        }
        auto tasks = Held<qel::core::TaskInfo>(2);
        // Marked by name, so that a failed query can be seen to leave the elements and their
        // content alone, while a successful one drops them even when it finds nothing.
        tasks[0].taskName = u"kept";
        tasks[1].taskName = u"kept";
        EXPECT_EQ(Storer().GetInterruptedTasks(tasks, 1000), item.result);
        EXPECT_EQ(TaskNames(tasks), item.names);
    }
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot select from events DB"));
}

// The result opens with the application's start at or after the given id and adds the newest count
// - 1 events, leaving out type 40. From id 6 with count 3, that is 10 and then 13 and 14, as 15
// and 12 are of type 40. The start is listed even for a count of zero.
TEST_F(StorerQueriesTest, EventsOfTheCurrentSession) {
    Start("EventId, EventType, DangerLevel",
          {"5, 22, 4", "6, 1, 4", "10, 22, 4", "11, 1, 4", "12, 40, 4", "13, 1, 4", "14, 1, 4", "15, 40, 4"});
    struct Case {
        qel::Event::IdType first;
        std::uint32_t count;
        Ids ids;
    };
    const Case cases[] = {
        {10, 0, {10}},
        {10, 1, {10}},
        {10, 5, {10, 11, 13, 14}},  // the ApplicationStarted event is among the newest four: listed once
        {10, 3, {10, 13, 14}},
        {6, 3, {10, 13, 14}},
        {100, 5, {}},
    };
    for (const Case& item : cases) {
        // One element is held beforehand, so the last case, with no start from id 100 on, shows
        // that an empty result succeeds and clears the list.
        auto events = Held<qel::Event>(1);
        EXPECT_EQ(Storer().GetEventsFromCurrentSession(item.first, item.count, events), ozu::sOk);
        EXPECT_EQ(IdsOf(events), item.ids) << item.first << " " << item.count;
    }
}

}  // namespace
