// The event listing of the control tool, `vorn-control -E --query --db <file>` with its text written to
// /dev/null, beside a plain program (this one, run as `events_listing_bench --plain <file>`) that
// selects the same rows of the same file with SQLite in one statement and writes each row's columns as
// name=value lines and an empty line. Both sides run as processes of their own, in turns, at 10000
// and at 100000 events; each figure is the median and range of the rounds, the ratio is tool / plain
// of the medians, and the peak memory is the largest resident size of each side's rounds. Run it in
// the sandbox with the service started (bench/run_control_bench.sh).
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

// The plain side: every row of the table in event id order, each column that has a value as a line.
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
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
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
    sqlite3_finalize(statement);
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
    for (const std::size_t count : {std::size_t{10000}, std::size_t{100000}}) {
        const std::string path = folder + "/events_" + std::to_string(count) + ".db";
        bench::FillEventsDatabase(path, count);
        const std::vector<std::string> listing = {tool, "-E", "--query", "--db", path};
        const std::vector<std::string> plain = {self, "--plain", path};
        // Both once, to warm the caches.
        Spawn(listing);
        Spawn(plain);
        std::vector<Run> tool_runs;
        std::vector<Run> plain_runs;
        for (int round = 0; round < rounds; ++round) {
            tool_runs.push_back(Spawn(listing));
            plain_runs.push_back(Spawn(plain));
        }
        std::printf("%zu events, %d rounds each\n", count, rounds);
        Print("vorn-control", tool_runs);
        Print("plain SQLite", plain_runs);
        std::printf("  ratio (vorn-control / plain SQLite, medians): %.2f\n",
                    MedianOf(tool_runs) / MedianOf(plain_runs));
    }
    std::ifstream load("/proc/loadavg");
    std::string average;
    std::getline(load, average);
    std::printf("load average: %s\n", average.c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
