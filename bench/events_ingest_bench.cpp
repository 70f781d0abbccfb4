// Ingest of events: events published through the bus and stored by the event storer, in events per
// second at steady state on a fresh database, beside plain SQLite on the same machine and schema:
//   (a) one prepared statement, transactions of the storer's size, the storer's connection settings;
//   (b) the same statement with one transaction for all rows;
//   (c) the statement text with literals, one sqlite3_exec a transaction, the library's defaults.
// A last line gives (a) at the library's default journal and synchronous level, for the choice of the
// storer's settings.
//
// Each figure is the best of several rounds, every round on fresh files in $TMPDIR (default /tmp).
//
//   events_ingest_bench [events [rounds]]     (default 100000 events, 3 rounds)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "product_bl/event_storer/event_row.h"
#include "product_bl/event_storer/events_database.h"
#include "qel_common/types/enum_names.h"
#include "tests/product_bl/event_storer/storer_harness.h"
#include "tests/product_bl/event_storer/test_database.h"

namespace {

namespace N = qel::types;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWarmUp = 10000;

qel::Event MakeEvent(std::size_t i) {
    qel::Event event(N::EventName::ThreatDetected, N::DangerLevel::High, N::Initiator::Product);
    event.date = 1700000000 + static_cast<std::int64_t>(i);
    event.user = qel::UserInfo{1000, u"alice"};
    event.AddData(N::AdditionalName::FileName, "/home/alice/documents/report_" + std::to_string(i) + ".pdf");
    event.AddData(N::AdditionalName::ObjectName, std::string("File"));
    event.AddData(N::AdditionalName::TaskName, std::string("File_Threat_Protection"));
    event.AddData(N::AdditionalName::DetectName, std::string("EICAR-Test-File"));
    event.AddData(N::AdditionalName::TaskId, std::uint32_t{7});
    return event;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Check(bool passed, const char* what) {
    if (!passed) {
        std::fprintf(stderr, "events_ingest_bench: %s failed\n", what);
        std::exit(1);
    }
}

double StorerRate(std::size_t count) {
    vorn_test::ScratchDirectory scratch;
    const std::string directory = scratch.Path().string();
    std::vector<qel::Event> events;
    for (std::size_t i = 0; i < kWarmUp + count; ++i) {
        events.push_back(MakeEvent(i));
    }
    vorn_test::StorerHarness harness(nullptr);
    harness.receiver.keepEvents = false;
    const std::string offline = directory + "/offline-events";
    Check(harness.Start(directory + "/storer.db", {offline, 0}) == ozu::sOk, "storer start");
    for (std::size_t i = 0; i < kWarmUp; ++i) {
        harness.Bus().Publish(std::move(events[i]));
    }
    harness.receiver.WaitFor(kWarmUp);
    const auto start = Clock::now();
    for (std::size_t i = kWarmUp; i < events.size(); ++i) {
        harness.Bus().Publish(std::move(events[i]));
    }
    harness.receiver.WaitFor(events.size());
    const double rate = static_cast<double>(count) / Seconds(start);
    harness.Stop();
    return rate;
}

// The events table and nothing else: the library's default journal and synchronous level.
void CreateTableAtDefaults(sqlite3* db) {
    const std::string statement =
        "CREATE TABLE Events (EventId INTEGER PRIMARY KEY, EventType INTEGER NOT NULL, Date DATETIME DEFAULT "
        "CURRENT_TIMESTAMP, DangerLevel INTEGER, Initiator INTEGER DEFAULT 2, UserId INTEGER, UserName" +
        qel::AdditionalColumnList() + ")";
    Check(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "table creation");
}

// The rows as the storer binds them, built before any clock runs.
std::vector<qel::EventRow> MakeRows(std::size_t count) {
    std::vector<qel::EventRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        qel::Event event = MakeEvent(i);
        event.id = static_cast<qel::Event::IdType>(i);
        qel::BuildEventRow(nullptr, event, rows[i]);
    }
    return rows;
}

// One prepared INSERT; `perTransaction` rows a transaction (0: all rows in one).
double PreparedRate(const std::vector<qel::EventRow>& rows, std::size_t perTransaction, bool storerSettings) {
    vorn_test::ScratchDirectory scratch;
    const std::string path = scratch.File("events.db");
    std::unique_ptr<qel::SqliteDb> db;
    if (storerSettings) {
        Check(qel::InitializeDatabase(nullptr, path.c_str(), db) == ozu::sOk, "database creation");
    } else {
        db = std::make_unique<qel::SqliteDb>(false, path.c_str());
        CreateTableAtDefaults(db->Handle());
    }
    int code = SQLITE_OK;
    sqlite3_stmt* insert = db->InsertStatement(rows[0].columns, code);
    sqlite3_stmt* begin = db->Statement(qel::SqliteDb::Fixed::Begin, code);
    sqlite3_stmt* commit = db->Statement(qel::SqliteDb::Fixed::Commit, code);
    Check(insert != nullptr && begin != nullptr && commit != nullptr, "prepare");
    const auto run = [](sqlite3_stmt* statement, const char* what) {
        Check(sqlite3_step(statement) == SQLITE_DONE, what);
        sqlite3_reset(statement);
    };
    const auto write = [&](std::size_t first, std::size_t last) {
        const std::size_t step = perTransaction == 0 ? last - first : perTransaction;
        for (std::size_t from = first; from < last; from += step) {
            run(begin, "begin");
            for (std::size_t i = from; i < std::min(last, from + step); ++i) {
                qel::BindEventRow(insert, rows[i]);
                run(insert, "insert");
            }
            run(commit, "commit");
        }
    };
    write(0, kWarmUp);
    const auto start = Clock::now();
    write(kWarmUp, rows.size());
    return static_cast<double>(rows.size() - kWarmUp) / Seconds(start);
}

// The literal statement text of each transaction, built and run with one sqlite3_exec.
double LiteralRate(std::size_t count) {
    vorn_test::ScratchDirectory scratch;
    const std::string path = scratch.File("events.db");
    sqlite3* db = nullptr;
    Check(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK,
        "open");
    CreateTableAtDefaults(db);
    std::vector<qel::Event> events;
    for (std::size_t i = 0; i < kWarmUp + count; ++i) {
        events.push_back(MakeEvent(i));
        events.back().id = static_cast<qel::Event::IdType>(i);
    }
    const auto write = [&](std::size_t first, std::size_t last) {
        std::string text = "BEGIN TRANSACTION";
        for (std::size_t begin = first; begin < last; begin += qel::EventStorer::kRowsPerTransaction) {
            text.resize(17);
            for (std::size_t i = begin; i < std::min(last, begin + qel::EventStorer::kRowsPerTransaction);
                 ++i) {
                const qel::Event& event = events[i];
                std::string columns = "EventId, EventType, Date, DangerLevel, Initiator";
                std::string values = std::to_string(event.id) + ", " + std::to_string(event.type) +
                                     ", datetime('" + std::to_string(event.date) + "', 'unixepoch'), " +
                                     std::to_string(event.dangerLevel) + ", " +
                                     std::to_string(event.initiator);
                if (event.user) {
                    columns += ", UserId, UserName";
                    values += ", " + std::to_string(event.user->uid) + ", '" +
                              qel::EscapeSqlText(ozu::text::Utf16ToUtf8<std::string>(event.user->name)) + "'";
                }
                for (const auto& field : event.additionalFields) {
                    columns += ", " + N::ToString(field.name);
                    values += ", '" + qel::EscapeSqlText(ozu::types::VariantToString(field.data)) + "'";
                }
                text += ";INSERT INTO Events (" + columns + ") VALUES (" + values + ")";
            }
            text += ";END TRANSACTION";
            Check(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "literal batch");
        }
    };
    write(0, kWarmUp);
    const auto start = Clock::now();
    write(kWarmUp, events.size());
    const double rate = static_cast<double>(count) / Seconds(start);
    sqlite3_close(db);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const std::size_t rounds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3;
    Check(count > 0 && rounds > 0, "reading the arguments");

    const std::vector<qel::EventRow> rows = MakeRows(kWarmUp + count);
    constexpr std::size_t kPerTransaction = qel::EventStorer::kRowsPerTransaction;
    double storer = 0, prepared = 0, single = 0, literal = 0, preparedDefaults = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        storer = std::max(storer, StorerRate(count));
        prepared = std::max(prepared, PreparedRate(rows, kPerTransaction, true));
        single = std::max(single, PreparedRate(rows, 0, true));
        literal = std::max(literal, LiteralRate(count));
        preparedDefaults = std::max(preparedDefaults, PreparedRate(rows, kPerTransaction, false));
    }

    std::printf("events: %zu after %zu warm-up, best of %zu rounds, SQLite %s\n", count, kWarmUp, rounds,
                sqlite3_libversion());
    std::printf("storer through the bus          %12.0f events/s\n", storer);
    std::printf("(a) prepared, 63 a transaction  %12.0f events/s   storer/(a) = %.2f\n", prepared,
                storer / prepared);
    std::printf("(b) prepared, one transaction   %12.0f events/s   storer/(b) = %.2f\n", single,
                storer / single);
    std::printf("(c) literal text, defaults      %12.0f events/s   storer/(c) = %.2f\n", literal,
                storer / literal);
    std::printf("(a) at the library's defaults   %12.0f events/s\n", preparedDefaults);
    return 0;
}
