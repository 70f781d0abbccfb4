/*
 * Drives a running event storer through a harness: events go in over the bus, the receiver hands
 * back what was delivered, and the database file is then read by its path. A test waits for a
 * number of deliveries before it queries, which works because an event is delivered after its
 * transaction has been tried. Rows meant to influence the first id go in before the start, since
 * the storer takes its next id from the table then. The same fixture also serves the tests of
 * trimming, offline files, damaged, locked and switched databases, retries and a killed process.
 */
#include "product_bl/event_storer/event_storer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "storer_harness.h"
#include "test_database.h"

namespace {

namespace N = qel::types;
namespace fs = std::filesystem;
using vorn_test::Query;
using vorn_test::QueryValue;
using vorn_test::Rows;

// The fixed date makes stored rows comparable as text: 600 seconds after the epoch is 1970-01-01
// 00:10:00. The id is left as the constructor sets it, since the storer assigns one to each event
// it stores.
qel::Event MakeEvent(N::EventName::Type type = N::EventName::TaskStateChanged) {
    qel::Event event(type, N::DangerLevel::Informational, N::Initiator::Product);
    event.date = 600;
    return event;
}

// The number of INSERT statements of each written transaction, in order, from the level-800 traces.
std::vector<std::size_t> TransactionSizes(const ozu::RecordingTracer& tracer) {
    std::vector<std::size_t> sizes;
    for (const auto& line : tracer.Lines()) {
        if (line.level == ozu::eTraceDebug && line.text.rfind("BEGIN TRANSACTION;", 0) == 0) {
            std::size_t inserts = 0;
            // The pattern starts with the semicolon that ends the statement before, so an INSERT
            // is counted where a statement begins. The search resumes one character past each
            // match; without the increment it would find the same one forever.
            for (std::size_t at = 0; (at = line.text.find(";INSERT INTO Events (", at)) != std::string::npos;
                 ++at) {
                ++inserts;
            }
            sizes.push_back(inserts);
        }
    }
    return sizes;
}

// The text has to begin with the given start, because rfind with position 0 can match nowhere
// else. An empty start therefore accepts any line of that level.
bool Traced(const ozu::RecordingTracer& tracer, std::int32_t level, const std::string& start) {
    for (const auto& line : tracer.Lines()) {
        if (line.level == level && line.text.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The order of the members matters: the database path and the offline folder are built from the
// scratch directory, and the harness holds a pointer to the tracer. Being declared last, the
// harness is destroyed first, while the tracer and the folder still exist.
class EventStorerTest : public ::testing::Test {
protected:
    void StartOrFail() { ASSERT_EQ(harness.Start(database, offline), ozu::sOk); }
    void Publish(qel::Event event) { harness.Bus().Publish(std::move(event)); }
    // Ids of the stored rows, in order.
    std::vector<std::string> StoredIds() {
        std::vector<std::string> ids;
        for (const auto& row : Query(database, "SELECT EventId FROM Events ORDER BY EventId")) {
            // The cell can be dereferenced unchecked because EventId is the INTEGER PRIMARY KEY of
            // the table and so is never NULL.
            ids.push_back(*row[0]);
        }
        return ids;
    }
    // Builds the full table the way the storer would, then adds rows given as a VALUES list of id
    // and type: "(41, 1)" is one row with id 41 and type 1. An empty text leaves the table without
    // rows. It has to run before the storer starts for the ids to count.
    void PrepareRows(const std::string& values) {
        std::unique_ptr<qel::SqliteDb> db;
        ASSERT_EQ(qel::InitializeDatabase(nullptr, database.c_str(), db), ozu::sOk);
        // Lets go of this connection first, as the insert below goes to the file by its path.
        db.reset();
        if (!values.empty()) {
            vorn_test::Execute(database, "INSERT INTO Events (EventId, EventType) VALUES " + values);
        }
    }

    ozu::RecordingTracer tracer{ozu::eTraceDebug};
    vorn_test::ScratchDirectory scratch;
    std::string database = scratch.File("events.db");
    qel::OfflineEventsSource offline{scratch.File("offline"), ::getuid()};
    vorn_test::StorerHarness harness{&tracer};

    // The folder must exist before a test writes offline files into it or starts the storer on it.
    void SetUp() override { fs::create_directory(offline.directory); }
};

// The expected sizes follow from the hold: the first event is alone in its transaction, and the
// hundred queued meanwhile split into 63 and 37. Ids go on from the stored 41, so the 101 events
// take 42 to 142 and the table ends with 102 rows.
TEST_F(EventStorerTest, EventsQueuedTogetherAreWrittenInTransactionsOf63AfterTheLargestStoredId) {
    PrepareRows("(41, 1)");
    StartOrFail();
    // The first event holds the queue thread in its delivery while the next hundred are queued.
    std::promise<void> inDelivery;
    std::promise<void> release;
    auto released = release.get_future().share();
    harness.receiver.onEvent = [&, first = true](const qel::Event&) mutable {
        // std::exchange yields true on the first call and false afterwards. The promise can be set
        // just once; a second set_value would throw on the queue thread.
        if (std::exchange(first, false)) {
            inDelivery.set_value();
            released.wait();
        }
    };
    Publish(MakeEvent());
    // Without this wait some of the hundred events could be queued early enough to share the first
    // transaction, and the sizes would vary from run to run.
    inDelivery.get_future().wait();
    for (int i = 0; i < 100; ++i) {
        Publish(MakeEvent());
    }
    release.set_value();

    const auto delivered = harness.receiver.WaitFor(101);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        // Checks the order as well as the values: the event at position i must have id 42 + i
        // across all three transactions.
        ASSERT_EQ(delivered[i].id, static_cast<qel::Event::IdType>(42 + i));
    }
    EXPECT_EQ(TransactionSizes(tracer), (std::vector<std::size_t>{1, 63, 37}));
    EXPECT_EQ(
        QueryValue(database, "SELECT COUNT(*) || ' ' || MIN(EventId) || ' ' || MAX(EventId) FROM Events"),
        "102 41 142");
}

// Skipping an event must not use up an id. The first event takes 0, the two in the middle keep
// what they were published with, and the last one takes 1, so the stored ids have no gap.
TEST_F(EventStorerTest, EventsOfTheTypesNotStoredAreDeliveredWithTheirOwnIdAndAddNoRow) {
    StartOrFail();
    qel::Event progress = MakeEvent(N::EventName::UpdateProgressChanged);
    // A value the storer would not give out here, so finding it again after delivery shows that
    // the id was left alone.
    progress.id = 777;
    Publish(MakeEvent());
    Publish(std::move(progress));
    Publish(MakeEvent(N::EventName::DriveUnblocked));
    Publish(MakeEvent());

    const auto delivered = harness.receiver.WaitFor(4);
    EXPECT_EQ(delivered[0].id, 0);
    EXPECT_EQ(delivered[1].type, N::EventName::UpdateProgressChanged);
    EXPECT_EQ(delivered[1].id, 777);
    EXPECT_EQ(delivered[2].id, 0);
    EXPECT_EQ(delivered[3].id, 1);
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"0", "1"}));
}

TEST_F(EventStorerTest, RowHoldsTheValuesExactlyAsGiven) {
    StartOrFail();
    qel::Event event = MakeEvent();
    event.user = qel::UserInfo{1000, u"o'neil"};
    event.AddData(N::AdditionalName::FileName, std::string("x'); DROP TABLE Events; --"));
    event.AddData(N::AdditionalName::ObjectName, std::string("say \"hi\""));
    // The explicit length of 3 carries the NUL and the b into the string; built from the literal
    // alone it would end after the a. The stored Path is 1 byte long, as the query's length shows.
    event.AddData(N::AdditionalName::Path, std::string("a\0b", 3));
    // A number among the additional fields is stored as its decimal text, so typeof gives "text"
    // for 4242. UserId, a column of the fixed part, is declared INTEGER.
    event.AddData(N::AdditionalName::ProcessId, std::uint32_t{4242});
    Publish(std::move(event));
    // An event with no user and no additional fields: its row must show NULL in those columns, not
    // empty texts, and also proves that the odd values of the first event did not spoil what
    // follows.
    Publish(MakeEvent());
    harness.receiver.WaitFor(2);

    // The text of a value ends at a NUL inside it; the rest of the transaction is unaffected.
    EXPECT_EQ(Query(database,
                    "SELECT EventType, Date, strftime('%s', Date), DangerLevel, Initiator, UserId, UserName, "
                    "FileName, "
                    "ObjectName, length(CAST(Path AS BLOB)), ProcessId, typeof(ProcessId) FROM Events ORDER "
                    "BY EventId"),
              (Rows{{"1", "1970-01-01 00:10:00", "600", "4", "2", "1000", "o'neil",
                     "x'); DROP TABLE Events; --", "say \"hi\"", "1", "4242", "text"},
                    {"1", "1970-01-01 00:10:00", "600", "4", "2", std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, "null"}}));
}

// In the second case 8 rows and 5 new ones make 13, so with a maximum of 10 the three oldest, 0 to
// 2, go and 3 to 12 stay. In the third the row 0 is joined by 1 to 3, and only 2 and 3 fit, so
// even rows just added can be trimmed. A maximum of 0 empties the table but does not stop
// delivery.
TEST_F(EventStorerTest, TableIsTrimmedToTheMaximumOldestFirst) {
    struct Case {
        const char* what;
        const char* stored;
        std::uint32_t maximum;
        int added;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"under the maximum", "(0, 1), (1, 1)", 10, 2, {"0", "1", "2", "3"}},
        {"five onto eight of ten",
         "(0,1),(1,1),(2,1),(3,1),(4,1),(5,1),(6,1),(7,1)",
         10,
         5,
         {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {"maximum below the transaction", "(0, 1)", 2, 3, {"2", "3"}},
        {"maximum of 0", "(0, 1)", 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorn_test::ScratchDirectory directory;
        // Points the fixture's path at the file of this case, because PrepareRows and StoredIds
        // both work on that member.
        database = directory.File("events.db");
        PrepareRows(c.stored);
        // Declared after the directory and therefore destroyed before it, so the storer is gone
        // when the folder of its database is removed.
        vorn_test::StorerHarness run(nullptr);
        run.provider.settings.maxEventsNumber = c.maximum;
        ASSERT_EQ(run.Start(database, offline), ozu::sOk);
        run.receiver.onEvent = [](const qel::Event&) {};
        for (int i = 0; i < c.added; ++i) {
            run.Bus().Publish(MakeEvent());
        }
        EXPECT_EQ(run.receiver.WaitFor(c.added).size(), static_cast<std::size_t>(c.added));
        // Read straight after the last delivery, without further waiting: the trim has to be
        // complete by the time the events reach the receiver.
        EXPECT_EQ(StoredIds(), c.ids);
    }
}

// Six rows and one event make 7, all kept under the maximum in force at the start. The settings
// event is itself stored, as id 7, and its own transaction already trims to the new maximum of 3,
// which leaves 5, 6 and 7.
TEST_F(EventStorerTest, ChangedMaximumAppliesToTheTransactionOfTheSettingsEvent) {
    PrepareRows("(0, 1), (1, 1), (2, 1), (3, 1), (4, 1), (5, 1)");
    StartOrFail();
    Publish(MakeEvent());
    harness.receiver.WaitFor(1);
    EXPECT_EQ(StoredIds().size(), 7u);

    // The new value has to be in place before the event is published, since the event is what
    // makes the storer read the settings again.
    harness.provider.SetMaxEventsNumber(3);
    Publish(MakeEvent(N::EventName::ApplicationSettingsChanged));
    harness.receiver.WaitFor(2);
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"5", "6", "7"}));
}

TEST_F(EventStorerTest, NothingIsTrimmedWhileTheMaximumCouldNotBeRead) {
    PrepareRows("(0, 1), (1, 1)");
    // The harshest value possible: had the storer managed to read this 0, it would have emptied
    // the table. All four rows surviving shows that an unread maximum means no trimming, not a
    // maximum of zero.
    harness.provider.settings.maxEventsNumber = 0;
    harness.provider.answersLeft = 1;  // the start-up read of the path only
    StartOrFail();
    Publish(MakeEvent());
    Publish(MakeEvent(N::EventName::ApplicationSettingsChanged));
    harness.receiver.WaitFor(2);
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"0", "1", "2", "3"}));
    // The empty start matches whatever the error line says, so this check does not depend on its
    // wording.
    EXPECT_TRUE(Traced(tracer, ozu::eTraceError, "")) << "the failed settings read is traced";
}

TEST_F(EventStorerTest, OfflineFilesOfBothFormatsBecomeRowsAndAreDeleted) {
    // Writes a file into the offline folder and then makes it readable by its owner alone.
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = offline.directory + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0400);
    };
    // One file is JSON and the next has key=value lines. Neither names an initiator, and both rows
    // come out with 2. Their dates, 600 and 700 seconds, become 00:10:00 and 00:11:40.
    write("1.TaskStateChanged", R"({"EventType": "TaskStateChanged", "DangerLevel": "Informational",
                                    "Date": "600", "TaskName": "Scan"})");
    write("2.PatchInstalled",
          "EventType=PatchInstalled\nDangerLevel=Informational\nDate=700\nPatchVersion=1.2.3.4\n");
    // The date is not a number, so this file yields neither a row nor a delivery, yet it is
    // deleted like the others: the folder has to be empty at the end while the count stays at 2.
    write("3.Refused", "EventType=PatchInstalled\nDangerLevel=Informational\nDate=soon\n");
    StartOrFail();

    const auto delivered = harness.receiver.WaitFor(2);
    EXPECT_EQ(delivered[0].type, N::EventName::TaskStateChanged);
    EXPECT_EQ(delivered[1].type, N::EventName::PatchInstalled);
    EXPECT_EQ(Query(database,
                    "SELECT EventId, EventType, Date, DangerLevel, Initiator, TaskName, PatchVersion FROM "
                    "Events ORDER BY EventId"),
              (Rows{{"0", "1", "1970-01-01 00:10:00", "4", "2", "Scan", std::nullopt},
                    {"1", "82", "1970-01-01 00:11:40", "4", "2", std::nullopt, "1.2.3.4"}}));
    // Stopping first means that a late delivery of the refused file would still show in the count
    // below.
    harness.Stop();
    EXPECT_TRUE(fs::is_empty(offline.directory));
    EXPECT_EQ(harness.receiver.Count(), 2u);
}

// The entries of the scratch folder whose names begin with events.db.damaged-.
std::vector<std::string> MovedAside(const vorn_test::ScratchDirectory& scratch) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.Path())) {
        const std::string name = entry.path().filename();
        // A write-ahead log moved along with its database is left out, so that one move gives one
        // name.
        if (name.starts_with("events.db.damaged-") && !name.ends_with("-wal")) {
            names.push_back(entry.path());
        }
    }
    // A directory is listed in no particular order, while std::includes and std::set_difference
    // need sorted ranges.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Content(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(EventStorerTest, DamagedFileIsMovedAsideUnderANewNameAndANewDatabaseMadeInTheSameStart) {
    // A good file of 100 rows, for the damage done to it.
    PrepareRows("(0, 1)");
    // The long file names bring the file above 8192 bytes, so that the copy cut in half is still a
    // sizeable piece of a database.
    for (int i = 1; i < 100; ++i) {
        vorn_test::Execute(database, "INSERT INTO Events (EventId, EventType, FileName) VALUES (" +
                                         std::to_string(i) + ", 1, '" + std::string(200, 'f') + "')");
    }
    const std::string whole = Content(database);
    fs::remove(database);
    ASSERT_GT(whole.size(), 8192u);
    std::string headerFlipped = whole;
    // The fourth byte of the magic text is the i of "SQLite", 0x69; with this bit flipped it reads
    // 0x6D, an m.
    headerFlipped[3] ^= 0x04;  // one bit of the file's magic text

    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"garbage", [&] { std::ofstream(database) << std::string(4096, 'x'); }},
        {"cut", [&] { std::ofstream(database, std::ios::binary) << whole.substr(0, whole.size() / 2); }},
        {"header bit flipped", [&] { std::ofstream(database, std::ios::binary) << headerFlipped; }},
        {"a link", [&] { fs::create_symlink("/etc/passwd", database); }},
    };
    // Holds the backups found after the previous case. Each case must add exactly one name and
    // leave the earlier ones in place, so a backup never replaces another.
    std::vector<std::string> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::StorerHarness run(&tracer);
        c.damage();
        // An empty string marks the link case, because reading through the link would give the
        // content of its target. The branch below relies on this: a link must have been moved as a
        // link, a file with its bytes unchanged.
        const std::string damaged = fs::is_symlink(database) ? std::string() : Content(database);
        ASSERT_EQ(run.Start(database, offline), ozu::sOk);
        // The report waited in the offline-events folder for the storer to come up.
        run.receiver.WaitFor(1);
        // Published after the report was delivered, so the order is fixed: the integrity report
        // becomes row 0 with the database path as FileName, and this event becomes row 1.
        run.Bus().Publish(MakeEvent());
        const auto delivered = run.receiver.WaitFor(2);
        run.Stop();

        const std::vector<std::string> aside = MovedAside(scratch);
        ASSERT_EQ(aside.size(), before.size() + 1);
        EXPECT_TRUE(std::includes(aside.begin(), aside.end(), before.begin(), before.end()));
        std::vector<std::string> added;
        std::set_difference(aside.begin(), aside.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        if (damaged.empty()) {
            EXPECT_TRUE(fs::is_symlink(added.at(0)));
        } else {
            EXPECT_EQ(Content(added.at(0)), damaged);
        }
        before = aside;

        // The tracer is shared by all cases and keeps their lines, but the backup's name in the
        // text ties the match to this case.
        EXPECT_TRUE(Traced(tracer, ozu::eTraceInfo,
                           "Events database file " + database +
                               " was considered corrupt and was deleted.\nBackup was saved into " +
                               added.at(0)));
        EXPECT_EQ(delivered[0].type, N::EventName::IntegrityCheckFailed);
        EXPECT_EQ(delivered[1].type, N::EventName::TaskStateChanged);
        EXPECT_EQ(Query(database, "SELECT EventId, EventType, FileName FROM Events ORDER BY EventId"),
                  (Rows{{"0", "0", database}, {"1", "1", std::nullopt}}));
        // Clears the new database away so that the next case starts without one; creating the link
        // would fail if the path still existed.
        fs::remove(database);
    }
}

TEST_F(EventStorerTest, LockedDatabaseIsWaitedForAndNotMovedAside) {
    StartOrFail();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &other), SQLITE_OK);
    // An exclusive transaction on a second connection keeps the storer from writing until the
    // COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        Publish(MakeEvent());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the storer run into the lock
    // Nothing may be delivered yet, since delivery comes after the transaction, and that cannot
    // finish under the lock.
    EXPECT_EQ(harness.receiver.Count(), 0u);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    harness.receiver.WaitFor(3);
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(MovedAside(scratch).empty());
    // A lock that goes away in time is not a failure, so the events are stored without this error
    // being traced.
    EXPECT_FALSE(Traced(tracer, ozu::eTraceError, "Events database interaction error."));
}

TEST_F(EventStorerTest, FailedTransactionIsRetriedOnceItsIdsAreNotReusedAndItsEventsStillDelivered) {
    StartOrFail();
    // Takes id 0 behind the back of the running storer, which found an empty table and will use 0
    // next. Its insert then breaks the primary key, SQLite's constraint error 19, on the first try
    // and on the retry.
    vorn_test::Execute(database, "INSERT INTO Events (EventId, EventType) VALUES (0, 99)");
    Publish(MakeEvent());
    harness.receiver.WaitFor(1);
    // The first failure is traced as a warning and the failed retry as an error, so both lines
    // together show that there were two attempts.
    EXPECT_TRUE(Traced(tracer, ozu::eTraceWarning, "SQL error: (19):"));
    EXPECT_TRUE(Traced(tracer, ozu::eTraceError, "SQL error: (19): "));
    EXPECT_TRUE(Traced(tracer, ozu::eTraceError, "Events database interaction error."));

    Publish(MakeEvent());
    // Id 0 was spent on the failed transaction and is not tried again; reusing it would hit the
    // same conflict for every later event.
    EXPECT_EQ(harness.receiver.WaitFor(2)[1].id, 1);
    EXPECT_EQ(Query(database, "SELECT EventId, EventType FROM Events ORDER BY EventId"),
              (Rows{{"0", "99"}, {"1", "1"}}));
}

TEST_F(EventStorerTest, DeliveredEventsSurviveAKillOfTheProcess) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The fixture's own harness has not been started here, so no storer is running in this process
    // when it is duplicated. The child builds its own and must not return into the test framework,
    // hence the pause and the _exit after its work.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vorn_test::StorerHarness run(nullptr);
        run.receiver.keepEvents = false;
        if (OZU_SUCCEEDED(run.Start(database, offline))) {
            for (int i = 0; i < 200; ++i) {
                run.Bus().Publish(MakeEvent());
            }
            // The byte is sent after all 200 deliveries. From then on the child just waits to be
            // killed, so no orderly shutdown gets a chance to write anything late.
            run.receiver.WaitFor(200);
            (void)::write(ready[1], "x", 1);
        }
        ::pause();
        ::_exit(1);
    }
    ::close(ready[1]);
    char done = 0;
    // Blocks until the child reports. The parent has closed its own write end, so if the child
    // dies early the read returns 0 and the test fails instead of hanging.
    const bool delivered = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(delivered);
    EXPECT_EQ(QueryValue(database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryValue(database, "SELECT COUNT(*) FROM Events"), "200");
}

TEST_F(EventStorerTest, CommandsRunOnTheStorersConnectionAndAFailureIsRetriedOnce) {
    PrepareRows("(0, 1), (1, 1), (2, 1)");
    StartOrFail();
    qel::EventStorer& storer = harness.Storer();
    // Sqlite3DbExecUnsafe is called with the storer's mutex already held, and this one lock covers
    // every call of the test.
    std::lock_guard lock(storer.DatabaseMutex());

    std::uint32_t count = 0;
    EXPECT_EQ(storer.Sqlite3DbExecUnsafe("SELECT COUNT(*) FROM Events", &qel::ReadCountCallback, &count),
              ozu::sOk);
    EXPECT_EQ(count, 3u);

    // The unknown column fails both times with SQLite's general error 1. The two traces differ in
    // level and in the space after the colon, which tells the first attempt from the retry.
    EXPECT_EQ(storer.Sqlite3DbExecUnsafe("SELECT nonsense FROM Events", nullptr, nullptr), ozu::eFail);
    EXPECT_TRUE(Traced(tracer, ozu::eTraceWarning,
                       "SQL error: (1):no such column: nonsense; query=SELECT nonsense FROM Events"));
    EXPECT_TRUE(Traced(tracer, ozu::eTraceError,
                       "SQL error: (1): no such column: nonsense; query=SELECT nonsense FROM Events"));
    EXPECT_TRUE(MovedAside(scratch).empty());

    // Reset so that the 3 expected below has to come from this second query, which shows that the
    // connection still works after the failure.
    count = 0;
    EXPECT_EQ(storer.Sqlite3DbExecUnsafe("SELECT COUNT(*) FROM Events", &qel::ReadCountCallback, &count),
              ozu::sOk);
    EXPECT_EQ(count, 3u);
}

TEST_F(EventStorerTest, StoppedStorerRefusesEvents) {
    StartOrFail();
    Publish(MakeEvent());
    // Keeps a pointer of its own to the storer, as it is still called after the bus has let go of
    // it.
    ozu::objptr_t<qel::EventStorer> storer(&harness.Storer());
    harness.Bus().UnsubscribeStorer();
    storer->FinalRelease();
    // Checked without waiting: FinalRelease has to return after the queue is worked off, not
    // before.
    EXPECT_EQ(harness.receiver.Count(), 1u) << "what was accepted is written before the thread ends";
    EXPECT_EQ(storer->OnMessageReceive(MakeEvent()), ozu::eCancelled);
    EXPECT_EQ(StoredIds(), std::vector<std::string>{"0"});
}

TEST_F(EventStorerTest, SwitchingTheFile) {
    StartOrFail();
    qel::EventStorer& storer = harness.Storer();
    // Asking for the file already in use is a success that changes nothing, reported as sFalse
    // rather than sOk.
    EXPECT_EQ(storer.SetEventsStoragePath(database.c_str()), ozu::sFalse);

    const std::string older = scratch.File("older.db");
    vorn_test::Execute(
        older,
        "CREATE TABLE Events (EventId INTEGER PRIMARY KEY, EventType INTEGER NOT NULL, Date DATETIME, "
        "DangerLevel INTEGER); INSERT INTO Events VALUES (9, 1, NULL, 4)");
    // The ids continue from the new file: its largest is 9, so the next event gets 10. The older
    // table also gains the Initiator column, whose default of 2 applies to the old row, and so the
    // count below is 2.
    EXPECT_EQ(storer.SetEventsStoragePath(older.c_str()), ozu::sOk);
    Publish(MakeEvent());
    EXPECT_EQ(harness.receiver.WaitFor(1)[0].id, 10);
    EXPECT_EQ(QueryValue(older, "SELECT COUNT(*) FROM Events WHERE Initiator = 2"), "2");

    const std::string nested = scratch.File("one/two/events.db");
    // The missing folders one and two are created on the way. The file is new, so the ids begin at
    // 0 again.
    EXPECT_EQ(storer.SetEventsStoragePath(nested.c_str()), ozu::sOk);
    Publish(MakeEvent());
    EXPECT_EQ(harness.receiver.WaitFor(2)[1].id, 0);
    EXPECT_EQ(QueryValue(nested, "SELECT COUNT(*) FROM Events"), "1");
}

TEST_F(EventStorerTest, FailedSwitchKeepsTheFileInUseAndRemovesWhatItCreated) {
    StartOrFail();
    qel::EventStorer& storer = harness.Storer();
    struct Case {
        std::string path;
        std::string mustNotExist;
    };
    // A name of 300 characters is longer than the 255 that Linux file systems commonly allow, so
    // the first case can fail after its folders were made; these must be gone again. The process
    // id keeps the name in the second case from matching an existing folder.
    const Case cases[] = {
        {scratch.File("one/two/" + std::string(300, 'n')), scratch.File("one")},
        {"/nonexistent-" + std::to_string(::getpid()) + "/x/events.db",
         "/nonexistent-" + std::to_string(::getpid())},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(OZU_FAILED(storer.SetEventsStoragePath(c.path.c_str()))) << c.path;
        EXPECT_FALSE(fs::exists(c.mustNotExist)) << c.path;
    }
    // The event has to land in the first file with id 0, so the failed switches disturbed neither
    // the connection nor the numbering.
    Publish(MakeEvent());
    harness.receiver.WaitFor(1);
    EXPECT_EQ(StoredIds(), std::vector<std::string>{"0"});
}

}  // namespace
