// Ingest of events: events published through the bus and stored by the event storer, in events per
// second at steady state, beside plain SQLite on the same machine, schema and connection settings
// (write-ahead log, synchronous NORMAL):
//   (a) one prepared statement, transactions of the storer's size;
//   (b) the same statement with one transaction for all rows;
//   (c) the statement text with literals, one sqlite3_exec a transaction.
// Then the same with the table at its maximum, so that every transaction also deletes as many of the
// oldest rows as it adds:
//   (d) one prepared INSERT and the storer's prepared trimming DELETE, transactions of the storer's size.
// Two lines for information give (a) and (c) at the library's default journal and synchronous level.
//
// Every round runs every line once, one after the other, each on fresh files in $TMPDIR (default /tmp)
// and the table-at-maximum lines on copies of one filled file; each line prints the median and the range
// of its rounds. The ratios are those of the medians.
//
//   events_ingest_bench [events [rounds [maximum]]]   (default 100000 events, 5 rounds, maximum 100000)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
constexpr std::size_t kPerTransaction = qel::EventStorer::kRowsPerTransaction;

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

// What every line works on: the events, their rows from id `firstId` on, and the filled file of the
// table-at-maximum lines.
struct Workload {
    std::size_t count = 0;
    std::size_t maximum = 0;
    std::vector<qel::EventRow> freshRows;  // ids 0, 1, ...
    std::vector<qel::EventRow> fullRows;   // ids maximum, maximum + 1, ...
    std::string fullTable;                 // a database holding `maximum` rows, ids 0 to maximum - 1
};

std::vector<qel::EventRow> MakeRows(std::size_t count, std::size_t firstId) {
    std::vector<qel::EventRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        qel::Event event = MakeEvent(i);
        event.id = static_cast<qel::Event::IdType>(firstId + i);
        qel::BuildEventRow(nullptr, event, rows[i]);
    }
    return rows;
}

void Run(sqlite3_stmt* statement, const char* what) {
    Check(sqlite3_step(statement) == SQLITE_DONE, what);
    sqlite3_reset(statement);
}

// The storer's database at its connection settings, or the bare table at the library's defaults.
std::unique_ptr<qel::SqliteDb> OpenDatabase(const std::string& path, bool storerSettings) {
    std::unique_ptr<qel::SqliteDb> db;
    if (storerSettings) {
        Check(qel::InitializeDatabase(nullptr, path.c_str(), db) == ozu::sOk, "database creation");
        return db;
    }
    db = std::make_unique<qel::SqliteDb>(false, path.c_str());
    const std::string statement =
        "CREATE TABLE Events (EventId INTEGER PRIMARY KEY, EventType INTEGER NOT NULL, Date DATETIME DEFAULT "
        "CURRENT_TIMESTAMP, DangerLevel INTEGER, Initiator INTEGER DEFAULT 2, UserId INTEGER, UserName" +
        qel::AdditionalColumnList() + ")";
    Check(sqlite3_exec(db->Handle(), statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK,
          "table creation");
    return db;
}

// Writes rows [first, last) through one prepared INSERT, `perTransaction` rows a transaction (0: all in
// one); with `trim`, each transaction ends by deleting as many of the oldest rows as it added, through the
// storer's own trimming statement.
void WritePrepared(qel::SqliteDb& db, const std::vector<qel::EventRow>& rows, std::size_t first,
                   std::size_t last, std::size_t perTransaction, bool trim) {
    int code = SQLITE_OK;
    sqlite3_stmt* insert = db.InsertStatement(rows[0].columns, code);
    sqlite3_stmt* begin = db.Statement(qel::SqliteDb::Fixed::Begin, code);
    sqlite3_stmt* commit = db.Statement(qel::SqliteDb::Fixed::Commit, code);
    sqlite3_stmt* deleteOldest = db.Statement(qel::SqliteDb::Fixed::DeleteOldest, code);
    Check(insert != nullptr && begin != nullptr && commit != nullptr && deleteOldest != nullptr, "prepare");
    const std::size_t step = perTransaction == 0 ? last - first : perTransaction;
    for (std::size_t from = first; from < last; from += step) {
        const std::size_t to = std::min(last, from + step);
        Run(begin, "begin");
        for (std::size_t i = from; i < to; ++i) {
            qel::BindEventRow(insert, rows[i]);
            Run(insert, "insert");
        }
        if (trim) {
            sqlite3_bind_int64(deleteOldest, 1, static_cast<sqlite3_int64>(to - from));
            Run(deleteOldest, "trimming");
        }
        Run(commit, "commit");
    }
}

double PreparedRate(const Workload& work, std::size_t perTransaction, bool storerSettings) {
    vorn_test::ScratchDirectory scratch;
    const auto db = OpenDatabase(scratch.File("events.db"), storerSettings);
    WritePrepared(*db, work.freshRows, 0, kWarmUp, perTransaction, false);
    const auto start = Clock::now();
    WritePrepared(*db, work.freshRows, kWarmUp, work.freshRows.size(), perTransaction, false);
    return static_cast<double>(work.count) / Seconds(start);
}

double TrimmingPreparedRate(const Workload& work) {
    vorn_test::ScratchDirectory scratch;
    const std::string path = scratch.File("events.db");
    std::filesystem::copy_file(work.fullTable, path);
    const auto db = OpenDatabase(path, true);
    WritePrepared(*db, work.fullRows, 0, kWarmUp, kPerTransaction, true);
    const auto start = Clock::now();
    WritePrepared(*db, work.fullRows, kWarmUp, work.fullRows.size(), kPerTransaction, true);
    const double rate = static_cast<double>(work.count) / Seconds(start);
    Check(vorn_test::QueryValue(path, "SELECT COUNT(*) FROM Events") == std::to_string(work.maximum),
          "trimming to the maximum");
    return rate;
}

// The literal statement text of each transaction, built from the events and run with one sqlite3_exec.
double LiteralRate(const Workload& work, bool storerSettings) {
    vorn_test::ScratchDirectory scratch;
    const auto db = OpenDatabase(scratch.File("events.db"), storerSettings);
    std::vector<qel::Event> events;
    for (std::size_t i = 0; i < kWarmUp + work.count; ++i) {
        events.push_back(MakeEvent(i));
        events.back().id = static_cast<qel::Event::IdType>(i);
    }
    const auto write = [&](std::size_t first, std::size_t last) {
        std::string text = "BEGIN TRANSACTION";
        for (std::size_t begin = first; begin < last; begin += kPerTransaction) {
            text.resize(17);
            for (std::size_t i = begin; i < std::min(last, begin + kPerTransaction); ++i) {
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
            Check(sqlite3_exec(db->Handle(), text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK,
                  "literal batch");
        }
    };
    write(0, kWarmUp);
    const auto start = Clock::now();
    write(kWarmUp, events.size());
    return static_cast<double>(work.count) / Seconds(start);
}

// The storer through the bus, on a fresh file or on a copy of the full table with that maximum.
double StorerRate(const Workload& work, bool full) {
    vorn_test::ScratchDirectory scratch;
    const std::string path = scratch.File("storer.db");
    if (full) {
        std::filesystem::copy_file(work.fullTable, path);
    }
    std::vector<qel::Event> events;
    for (std::size_t i = 0; i < kWarmUp + work.count; ++i) {
        events.push_back(MakeEvent(i));
    }
    vorn_test::StorerHarness harness(nullptr);
    harness.receiver.keepEvents = false;
    harness.provider.SetMaxEventsNumber(full ? static_cast<std::uint32_t>(work.maximum) : 500000);
    Check(harness.Start(path, {scratch.File("offline-events"), 0}) == ozu::sOk, "storer start");
    for (std::size_t i = 0; i < kWarmUp; ++i) {
        harness.Bus().Publish(std::move(events[i]));
    }
    harness.receiver.WaitFor(kWarmUp);
    const auto start = Clock::now();
    for (std::size_t i = kWarmUp; i < events.size(); ++i) {
        harness.Bus().Publish(std::move(events[i]));
    }
    harness.receiver.WaitFor(events.size());
    const double rate = static_cast<double>(work.count) / Seconds(start);
    harness.Stop();
    if (full) {
        Check(vorn_test::QueryValue(path, "SELECT COUNT(*) FROM Events") == std::to_string(work.maximum),
              "the storer's trimming to the maximum");
    }
    return rate;
}

struct Line {
    const char* label;
    std::function<double()> measure;
    int reference = -1;  // the line its ratio is taken against
};

double Median(std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    const std::size_t middle = rates.size() / 2;
    return rates.size() % 2 != 0 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    Workload work;
    work.count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const std::size_t rounds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5;
    work.maximum = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100000;
    Check(work.count > 0 && rounds > 0 && work.maximum > 0, "reading the arguments");

    work.freshRows = MakeRows(kWarmUp + work.count, 0);
    work.fullRows = MakeRows(kWarmUp + work.count, work.maximum);
    vorn_test::ScratchDirectory scratch;
    work.fullTable = scratch.File("full.db");
    {
        const auto db = OpenDatabase(work.fullTable, true);
        const std::vector<qel::EventRow> filling = MakeRows(work.maximum, 0);
        WritePrepared(*db, filling, 0, filling.size(), 0, false);
    }

    // Index 0 and 4 are the storer's lines; the others name the one they are compared with.
    std::vector<Line> lines = {
        {"storer through the bus", [&] { return StorerRate(work, false); }},
        {"(a) prepared, 63 a transaction", [&] { return PreparedRate(work, kPerTransaction, true); }, 0},
        {"(b) prepared, one transaction", [&] { return PreparedRate(work, 0, true); }, 0},
        {"(c) literal text, 63 a transaction", [&] { return LiteralRate(work, true); }, 0},
        {"storer through the bus", [&] { return StorerRate(work, true); }},
        {"(d) prepared with trimming, 63", [&] { return TrimmingPreparedRate(work); }, 4},
        {"(a) at the library's defaults", [&] { return PreparedRate(work, kPerTransaction, false); }},
        {"(c) at the library's defaults", [&] { return LiteralRate(work, false); }},
    };
    std::vector<std::vector<double>> rates(lines.size());
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            rates[i].push_back(lines[i].measure());
        }
    }

    std::printf(
        "events: %zu after %zu warm-up, %zu rounds, SQLite %s; events/s as median [lowest, highest]\n",
        work.count, kWarmUp, rounds, sqlite3_libversion());
    const auto print = [&](std::size_t index) {
        const Line& line = lines[index];
        const auto [lowest, highest] = std::minmax_element(rates[index].begin(), rates[index].end());
        std::printf("  %-36s %10.0f [%10.0f, %10.0f]", line.label, Median(rates[index]), *lowest, *highest);
        if (line.reference >= 0) {
            std::printf("   storer/this = %.2f", Median(rates[line.reference]) / Median(rates[index]));
        }
        std::printf("\n");
    };
    std::printf("fresh table, write-ahead log, synchronous NORMAL\n");
    for (std::size_t i = 0; i < 4; ++i) {
        print(i);
    }
    std::printf("table at its maximum of %zu rows, every transaction trims\n", work.maximum);
    print(4);
    print(5);
    std::printf("for information: the library's default journal and synchronous level\n");
    print(6);
    print(7);
    return 0;
}
