// The event listing of the control tool, `vorn-control -E --query --db <file>` with its text written to
// /dev/null, beside a plain program (this one, run as `events_listing_bench --plain <file>`) that
// selects the same rows of the same file with SQLite in one statement and writes each row's columns as
// name=value lines and an empty line, at 10000 and at 100000 events. Then the last 30 events of one
// type of a million, `vorn-control -E --query EventType == <type> -n 30 --db <file>`, beside this
// program run as `events_listing_bench --plain-last <file> <type> 30`, which prepares the statements
// the service makes of that filter (the count, then the page at the offset that leaves the last 30)
// and writes the rows as the plain listing does. Both sides run as processes of their own, in turns;
// each figure is the median and range of the rounds, the ratio is tool / plain of the medians, and the
// peak memory is the largest resident size of each side's rounds. Beside the times, the processor time
// of each side: the program's own and, for the tool, the service's for its requests, which is what a
// machine with no free core makes the listing wait for; and the load average after each comparison.
// Run it in the sandbox with the service started (bench/run_control_bench.sh).
//
//   events_listing_bench <vorn-control> [rounds]      (default 7 rounds; files in $TMPDIR)
//   events_listing_bench --fill <file> <events>         (only writes the database, to profile a side)

#include <dirent.h>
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
#include <sstream>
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
    double cpuMilliseconds;      // the program's, user and system
    double serviceMilliseconds;  // the service's meanwhile
};

// The running service's process, found by its name; 0 when there is none.
pid_t FindService() {
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) {
        return 0;
    }
    pid_t found = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        std::ifstream comm("/proc/" + std::string(entry->d_name) + "/comm");
        std::string name;
        if (pid > 0 && std::getline(comm, name) && name == "vorn") {
            found = pid;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// The processor time a process has used so far, user and system, in milliseconds; 0 without one.
double ProcessorMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (pid == 0 || !std::getline(stat, text) || text.rfind(')') == std::string::npos) {
        return 0;
    }
    // Fields after the name, which may hold blanks: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::strtod(field.c_str(), nullptr);
        }
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Found by the comparing process only, so that the sides it starts spend nothing on it.
pid_t g_service = 0;

// Runs the program with its standard output on /dev/null; exits the bench when it fails.
Run Spawn(const std::vector<std::string>& words) {
    const double serviceBefore = ProcessorMilliseconds(g_service);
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
    const auto milliseconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
    };
    return {elapsed, usage.ru_maxrss, milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime),
            ProcessorMilliseconds(g_service) - serviceBefore};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Print(const char* side, const std::vector<Run>& runs, bool withService) {
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> service;
    long peak = 0;
    for (const Run& run : runs) {
        times.push_back(run.milliseconds);
        cpu.push_back(run.cpuMilliseconds);
        service.push_back(run.serviceMilliseconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    std::printf("  %-14s median %9.1f ms   range %9.1f to %9.1f ms   peak memory %6ld KiB\n", side,
                Median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), peak);
    if (withService) {
        std::printf("  %-14s processor time, median: %.0f ms its own, %.0f ms the service's\n", "",
                    Median(cpu), Median(service));
    } else {
        std::printf("  %-14s processor time, median: %.0f ms\n", "", Median(cpu));
    }
}

// The load average, as /proc gives it.
std::string LoadAverage() {
    std::ifstream load("/proc/loadavg");
    std::string average;
    std::getline(load, average);
    return average;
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
    g_service = FindService();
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
        Print("vorn-control", tool_runs, g_service != 0);
        Print("plain SQLite", plain_runs, false);
        std::printf("  ratio (vorn-control / plain SQLite, medians): %.2f   load average: %s\n",
                    MedianOf(tool_runs) / MedianOf(plain_runs), LoadAverage().c_str());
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
    std::filesystem::remove_all(folder);
    return 0;
}
