// Event queries as the control tool's listing makes them, on a database of a million events: first the
// count of the matching events, then one page at the offset that leaves the last ones, through
// IEventStorer; beside a plain program on the same file that prepares the same two statements with the
// same values, steps them and reads every column of every row as text. Two queries:
//   - the last page of 30 events of one type (ThreatDetected, every tenth event);
//   - the newest 10 events.
// The rounds of the two sides alternate in one run; each figure is the median and range of the rounds,
// and the ratio is storer / plain of the medians (1.0: as fast as the plain program).
//
//   events_query_bench [events [rounds]]     (default 1000000 events, 15 rounds; files in $TMPDIR)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/event_database.h"
#include "product_bl/event_storer/event_queries.h"
#include "product_bl/event_storer/event_row.h"
#include "product_bl/event_storer/events_database.h"
#include "tests/product_bl/event_storer/storer_harness.h"
#include "tests/product_bl/event_storer/test_database.h"

namespace {

namespace N = qel::types;
using Clock = std::chrono::steady_clock;

void Check(bool passed, const char* what) {
    if (!passed) {
        std::fprintf(stderr, "events_query_bench: %s failed\n", what);
        std::exit(1);
    }
}

// The count, then the last `last` events in pages as the listing asks for them; the events read.
std::size_t ThroughStorer(const qel::IEventStorer& storer, qel::QueryFilter filter, std::uint32_t last) {
    std::uint32_t total = 0;
    Check(storer.GetOwnEventsCount(filter, total, {}) == ozu::sOk, "count");
    filter.offset = total > last ? total - last : 0;
    filter.limit = last;
    ozu::types::vector_t<qel::Event> events;
    Check(storer.GetOwnEventsList(filter, events, {}) == ozu::sOk, "list");
    return events.size();
}

// The same statements with the same values on a plain connection; every column read as text.
class PlainReader {
public:
    explicit PlainReader(const std::string& path) {
        Check(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK,
              "plain open");
    }
    ~PlainReader() { sqlite3_close(m_db); }

    std::size_t Read(qel::QueryFilter filter, std::uint32_t last) {
        qel::UserFilter selection;
        Check(qel::MakeUserFilter(filter, {}, selection) == ozu::sOk, "selection");
        std::uint32_t total = 0;
        Run(qel::MakeCountStatement(selection), [&](sqlite3_stmt* statement) {
            total = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0));
        });
        filter.offset = total > last ? total - last : 0;
        filter.limit = last;
        Check(qel::MakeUserFilter(filter, {}, selection) == ozu::sOk, "selection");
        std::size_t rows = 0;
        std::size_t bytes = 0;
        Run(qel::MakeListStatement(selection), [&](sqlite3_stmt* statement) {
            const int columns = sqlite3_column_count(statement);
            for (int i = 0; i < columns; ++i) {
                if (sqlite3_column_text(statement, i) != nullptr) {
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, i)) + 1;
                }
            }
            ++rows;
        });
        Check(bytes > 0 || rows == 0, "columns");
        return rows;
    }

private:
    void Run(const qel::QueryStatement& statement, const std::function<void(sqlite3_stmt*)>& onRow) {
        Check(bench::RunPlainStatement(m_db, statement, onRow), "plain statement");
    }

    sqlite3* m_db = nullptr;
};

struct Figures {
    std::vector<double> storer;
    std::vector<double> plain;
};

double Milliseconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Print(const char* what, const Figures& figures) {
    const auto line = [](const char* side, const std::vector<double>& values) {
        std::printf("  %-12s median %8.2f ms   range %8.2f to %8.2f ms\n", side, Median(values),
                    *std::min_element(values.begin(), values.end()),
                    *std::max_element(values.begin(), values.end()));
    };
    std::printf("%s\n", what);
    line("IEventStorer", figures.storer);
    line("plain SQLite", figures.plain);
    std::printf("  ratio (IEventStorer / plain SQLite, medians): %.2f\n",
                Median(figures.storer) / Median(figures.plain));
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    vorn_test::ScratchDirectory scratch;
    const std::string path = scratch.File("events.db");
    const auto filled = Clock::now();
    bench::FillEventsDatabase(path, count);
    std::printf("events_query_bench: %zu events written in %.1f s; %d rounds each\n", count,
                std::chrono::duration<double>(Clock::now() - filled).count(), rounds);

    vorn_test::StorerHarness harness(nullptr);
    harness.provider.settings.maxEventsNumber = static_cast<std::uint32_t>(count + 1);
    Check(harness.Start(path, {scratch.File("offline"), 0}) == ozu::sOk, "storer start");
    const qel::IEventStorer& storer = harness.Storer();
    PlainReader plain(path);

    struct Query {
        const char* what;
        qel::QueryFilter filter;
        std::uint32_t last;
        Figures figures;
    };
    Query queries[] = {
        {"last page of 30 events of one type (count, then the page)",
         bench::OfType(N::EventName::ThreatDetected),
         30,
         {}},
        {"newest 10 events (count, then the page)", {}, 10, {}},
    };
    for (Query& query : queries) {
        // Both sides once, to warm the caches.
        Check(ThroughStorer(storer, query.filter, query.last) == plain.Read(query.filter, query.last),
              "same rows");
    }
    for (int round = 0; round < rounds; ++round) {
        for (Query& query : queries) {
            query.figures.storer.push_back(
                Milliseconds([&] { ThroughStorer(storer, query.filter, query.last); }));
            query.figures.plain.push_back(Milliseconds([&] { plain.Read(query.filter, query.last); }));
        }
    }
    for (const Query& query : queries) {
        Print(query.what, query.figures);
    }
    return 0;
}
