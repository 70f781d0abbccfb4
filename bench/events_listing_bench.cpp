// The event listing of the control tool, `vorn-control -E --query --db <file>` with its text written to
// /dev/null, beside a plain program (this one, run as `events_listing_bench --plain <file>`) that
// selects the same rows of the same file with SQLite in one statement and writes each row's columns as
// name=value lines and an empty line, at 10000 and at 100000 events. Then the last 30 events of one
// type of a million, `vorn-control -E --query EventType == <type> -n 30 --db <file>`, beside this
// program run as `events_listing_bench --plain-last <file> <type> 30`, which prepares the statements
// the service makes of that filter (the count, then the page at the offset that leaves the last 30)
// and writes the rows as the plain listing does. Both sides run as processes of their own, in turns;
// each figure is the median and range of the rounds, the ratio is tool / plain of the medians, and the
// peak memory is the largest resident size of each side's rounds. Run it in the sandbox with the
// service started (bench/run_control_bench.sh).
//
//   events_listing_bench <vorn-control> [rounds]      (default 7 rounds; files in $TMPDIR)
//   events_listing_bench --fill <file> <events>         (only writes the database, to profile a side)

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/event_database.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each column of the row that has a value as a name=value line, and an empty line.
void WriteRow(sqlite3_stmt* statement) {
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i) {
        if (const unsigned char* text = sqlite3_column_text(statement, i)) {
            std::fputs(sqlite3_column_name(statement, i), stdout);
            std::fputc('=', stdout);
            std::fputs(reinterpret_cast<const char*>(text), stdout);
            std::fputc('\n', stdout);
        }
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The plain side: every row of the table in event id order.
int PlainListing(const char* path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return 1;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM Events ORDER BY EventId", -1, &statement, nullptr) !=
        SQLITE_OK) {
        return 1;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        WriteRow(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return 0;
}

// The plain side of the last events of a type: the service's count statement, then its list statement
// at the offset that leaves the last ones.
int PlainLast(const char* path, std::uint32_t type, std::uint32_t last) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return 1;
    }
    qel::QueryFilter filter = bench::OfType(type);
    qel::UserFilter selection;
    if (qel::MakeUserFilter(filter, {}, selection) != ozu::sOk) {
        return 1;
    }
    std::uint32_t total = 0;
    if (!bench::RunPlainStatement(db, qel::MakeCountStatement(selection), [&](sqlite3_stmt* statement) {
            total = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0));
        })) {
        return 1;
    }
    filter.offset = total > last ? total - last : 0;
    filter.limit = last;
    if (qel::MakeUserFilter(filter, {}, selection) != ozu::sOk ||
        !bench::RunPlainStatement(db, qel::MakeListStatement(selection), &WriteRow)) {
        return 1;
    }
    sqlite3_close(db);
    return 0;
}

struct Run {
    double milliseconds;
    long peakKilobytes;
};

// Runs the program with its standard output on /dev/null; exits the bench when it fails.
Run Spawn(const std::vector<std::string>& words) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "events_listing_bench: %s failed (status %d)\n", words[0].c_str(), status);
        std::exit(1);
    }
    return {elapsed, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Print(const char* side, const std::vector<Run>& runs) {
    std::vector<double> times;
    long peak = 0;
    for (const Run& run : runs) {
        times.push_back(run.milliseconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    std::printf("  %-14s median %9.1f ms   range %9.1f to %9.1f ms   peak memory %6ld KiB\n", side,
                Median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), peak);
}

double MedianOf(const std::vector<Run>& runs) {
    std::vector<double> times;
    for (const Run& run : runs) {
        times.push_back(run.milliseconds);
    }
    return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--plain") {
        return PlainListing(argv[2]);
    }
    if (argc == 5 && std::string(argv[1]) == "--plain-last") {
        return PlainLast(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                         static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (argc == 4 && std::string(argv[1]) == "--fill") {
        bench::FillEventsDatabase(argv[2], std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: events_listing_bench <vorn-control> [rounds]\n");
        return 2;
    }
    const std::string tool = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string folder = (std::filesystem::temp_directory_path() / "events_listing_XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // Both sides once, to warm the caches, then in turns.
    const auto compare = [&](const std::string& what, const std::vector<std::string>& listing,
                             const std::vector<std::string>& plain) {
        Spawn(listing);
        Spawn(plain);
        std::vector<Run> tool_runs;
        std::vector<Run> plain_runs;
        for (int round = 0; round < rounds; ++round) {
            tool_runs.push_back(Spawn(listing));
            plain_runs.push_back(Spawn(plain));
        }
        std::printf("%s, %d rounds each\n", what.c_str(), rounds);
        Print("vorn-control", tool_runs);
        Print("plain SQLite", plain_runs);
        std::printf("  ratio (vorn-control / plain SQLite, medians): %.2f\n",
                    MedianOf(tool_runs) / MedianOf(plain_runs));
    };
    for (const std::size_t count : {std::size_t{10000}, std::size_t{100000}}) {
        const std::string path = folder + "/events_" + std::to_string(count) + ".db";
        bench::FillEventsDatabase(path, count);
        compare(std::to_string(count) + " events", {tool, "-E", "--query", "--db", path},
                {self, "--plain", path});
        std::filesystem::remove(path);
    }
    const std::string million = folder + "/events_1000000.db";
    bench::FillEventsDatabase(million, 1000000);
    const std::string type =
        std::to_string(static_cast<std::uint32_t>(qel::types::EventName::ThreatDetected));
    compare("last 30 of type " + type + " (ThreatDetected) of 1000000 events",
            {tool, "-E", "--query", "EventType", "==", type, "-n", "30", "--db", million},
            {self, "--plain-last", million, type, "30"});
    std::ifstream load("/proc/loadavg");
    std::string average;
    std::getline(load, average);
    std::printf("load average: %s\n", average.c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
