// The service's own memory, as it runs in the sandbox (bench/run_control_bench.sh starts it): its
// resident size at rest 10 s after its start, and 10 s after each kind of work an administrator gives
// it: twice 10,000 control calls (100 connections of 100 task-list calls), a one-off scan of a tree
// of small files, one on-demand task over it, six tasks with every object reported and six clean
// ones. Each figure beside twice the size at rest (the goal), over several rounds of the same work,
// with its median and range; then the growth over the second 10,000 calls from rest to rest (no
// leak), and where the service's pages are at the end (its smaps, summed by kind of mapping). The
// machine's load is printed with each round.
//
// Usage: ./dev sandbox bench/run_control_bench.sh build/bench/memory_bench [rounds]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qel_common/task_manager/task_manager.h"
#include "tests/support/control_client.h"

namespace {

const std::string kTool = "/opt/orvanel/vorn/bin/vorn-control";
const std::string kTree = "/tmp/memory_bench_tree";
constexpr char kCallsFlag[] = "--calls";
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 400;  // 20,000 files

long ServicePid() {
    std::ifstream pid("/var/run/vorn.pid");
    long value = 0;
    pid >> value;
    return value;
}

// VmRSS in kB and the thread count of the service.
std::pair<long, long> Status(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long rss = 0;
    long threads = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            rss = std::atol(line.c_str() + 6);
        } else if (line.rfind("Threads:", 0) == 0) {
            threads = std::atol(line.c_str() + 8);
        }
    }
    return {rss, threads};
}

int Run(const std::vector<std::string>& words) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Output of a command, or empty.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            text += buffer;
        }
        pclose(pipe);
    }
    return text;
}

// Starts the task and waits until it has stopped again.
void RunTask(const std::string& task) {
    Run({kTool, "-T", "--start-task", task});
    for (int i = 0; i < 6000; ++i) {
        if (Output("LANG=C " + kTool + " -T --get-task-state " + task + " 2>/dev/null").find("Stopped") !=
            std::string::npos) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void MakeTree() {
    std::filesystem::remove_all(kTree);
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string path = kTree + "/" + std::to_string(folder);
        std::filesystem::create_directories(path);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            std::ofstream(path + "/" + std::to_string(file))
                << "a clean file " << folder << " " << file << "\n";
        }
    }
}

bool Calls(int connections, int perConnection) {
    for (int c = 0; c < connections; ++c) {
        vorn_test::ControlClient client;
        ozu::objptr_t<qel::IQelTaskManager> tasks;
        if (!client.Connected() || OZU_FAILED(client.Get(tasks))) {
            std::fprintf(stderr, "connection %d: 0x%08x\n", c, static_cast<unsigned>(client.ConnectResult()));
            return false;
        }
        for (int i = 0; i < perConnection; ++i) {
            ozu::types::vector_t<qel::core::TaskInfo> list;
            if (const result_t r = tasks->GetTaskList(list, {}); OZU_FAILED(r)) {
                std::fprintf(stderr, "connection %d, call %d: 0x%08x\n", c, i, static_cast<unsigned>(r));
                return false;
            }
        }
    }
    return true;
}

struct Series {
    std::string name;
    std::vector<double> values = {};
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "<name>  median  [min .. max] MB  (x idle)  goal".
void Print(const Series& series, double idleMb) {
    std::vector<double> sorted = series.values;
    std::sort(sorted.begin(), sorted.end());
    const double median = Median(sorted);
    std::printf("%-44s %7.2f MB [%6.2f .. %6.2f]  x%.2f of idle   goal <= %.2f MB: %s\n", series.name.c_str(),
                median, sorted.front(), sorted.back(), median / idleMb, 2 * idleMb,
                median <= 2 * idleMb ? "met" : "missed");
}

std::string Load() {
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double ResidentMb(long pid) {
    return static_cast<double>(Status(pid).first) / 1024.0;
}

// The service's resident pages summed by what holds them: its heap and other anonymous memory,
// thread stacks, and per file the pages of its mappings.
void PrintWhereThePagesAre(long pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, std::pair<long, long>> kinds;  // name -> Rss kB, Anonymous kB
    std::string line;
    std::string current;
    while (std::getline(smaps, line)) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find(':') > space) {
            const std::size_t path = line.find_first_of("/[", space);
            current = path == std::string::npos ? "[anonymous]" : line.substr(path);
            if (current.find("/lib") != std::string::npos || current.find("/opt/") == 0) {
                current += line.substr(space + 1, 4) == "r-xp" ? " (text)" : " (data)";
            }
        } else if (line.rfind("Rss:", 0) == 0) {
            kinds[current].first += std::atol(line.c_str() + 4);
        } else if (line.rfind("Anonymous:", 0) == 0) {
            kinds[current].second += std::atol(line.c_str() + 10);
        }
    }
    std::vector<std::pair<std::string, std::pair<long, long>>> sorted(kinds.begin(), kinds.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    std::printf("where the service's pages are (kB resident, of them written):\n");
    for (std::size_t i = 0; i < sorted.size() && i < 12; ++i) {
        if (sorted[i].second.first > 0) {
            std::printf("  %7ld %7ld  %s\n", sorted[i].second.first, sorted[i].second.second,
                        sorted[i].first.c_str());
        }
    }
}

}  // namespace

// The calls as the service admits them: from this program bound over the control tool's path (the
// sandbox's mounts are its own), run as "<tool> --calls".
bool AdmittedCalls(const std::string& self) {
    if (std::system(("mount --bind '" + self + "' '" + kTool + "'").c_str()) != 0) {
        return false;
    }
    const bool done = Run({kTool, kCallsFlag}) == 0;
    std::system(("umount '" + kTool + "'").c_str());
    return done;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == kCallsFlag) {
        return Calls(100, 100) ? 0 : 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long pid = ServicePid();
    if (pid <= 0) {
        std::fprintf(stderr, "the service is not running\n");
        return 1;
    }
    // At rest: 10 s after the start, before any call.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double idleMb = ResidentMb(pid);
    const long idleThreads = Status(pid).second;
    std::printf("at rest 10 s after the start: %.2f MB, %ld threads (goal <= 10 MB: %s), load %s\n", idleMb,
                idleThreads, idleMb <= 10 ? "met" : "missed", Load().c_str());
    MakeTree();
    const std::string reported = "/tmp/memory_bench_reported.json";
    std::ofstream(reported) << R"({ "ReportCleanObjects": "Yes", "ScanScope": [ { "Path": ")" << kTree
                            << R"(", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] })";
    std::ofstream("/tmp/memory_bench_task.json") << R"({ "ScanScope": [ { "Path": ")" << kTree
                                                 << R"(", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] })";
    if (Run({kTool, "-T", "--create-task", "Memory_Bench_Scan", "--type", "ODS", "--file",
             "/tmp/memory_bench_task.json", "--json"}) != 0 ||
        Run({kTool, "-T", "--create-task", "Memory_Bench_Reported", "--type", "ODS", "--file", reported,
             "--json"}) != 0) {
        std::fprintf(stderr, "the bench's tasks cannot be created\n");
        return 1;
    }

    Series calls{"10 s after twice 10,000 calls"};
    Series oneOff{"10 s after a one-off scan of 20,000 files"};
    Series task{"10 s after an on-demand task over them"};
    Series reportedSix{"10 s after six tasks with every object reported"};
    Series cleanSix{"10 s after six clean tasks"};
    Series growth{"growth over the second 10,000 calls (kB)"};
    bool failed = false;
    long beforeCalls = 0;  // kB, at rest after a first burst of calls
    const std::vector<std::pair<Series*, std::function<bool()>>> work = {
        {&calls,
         [&] {
             // Two bursts: the growth is the second's, from rest to rest.
             if (!AdmittedCalls(self)) {
                 return false;
             }
             std::this_thread::sleep_for(std::chrono::seconds(10));
             beforeCalls = Status(pid).first;
             return AdmittedCalls(self);
         }},
        {&oneOff,
         [] {
             return Run({kTool, "-T", "--scan-file", kTree}) == 0;
         }},
        {&task,
         [] {
             RunTask("Memory_Bench_Scan");
             return true;
         }},
        {&reportedSix,
         [] {
             for (int i = 0; i < 6; ++i) {
                 RunTask("Memory_Bench_Reported");
             }
             return true;
         }},
        {&cleanSix,
         [] {
             for (int i = 0; i < 6; ++i) {
                 RunTask("Memory_Bench_Scan");
             }
             return true;
         }},
    };
    for (int round = 0; round < rounds && !failed; ++round) {
        std::string line = "round " + std::to_string(round + 1) + " (load " + Load() + "):";
        for (const auto& [series, step] : work) {
            if (!step()) {
                std::fprintf(stderr, "\n%s: the work failed\n", series->name.c_str());
                failed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::seconds(10));
            series->values.push_back(ResidentMb(pid));
            if (series == &calls) {
                growth.values.push_back(static_cast<double>(Status(pid).first - beforeCalls));
            }
            char figure[32];
            std::snprintf(figure, sizeof(figure), " %.2f", series->values.back());
            line += figure;
        }
        std::printf("%s MB, %ld threads\n", line.c_str(), Status(pid).second);
    }
    if (!failed) {
        std::printf("idle %.2f MB, twice idle %.2f MB\n", idleMb, 2 * idleMb);
        for (const Series* series : {&calls, &oneOff, &task, &reportedSix, &cleanSix}) {
            Print(*series, idleMb);
        }
        std::vector<double> sorted = growth.values;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-44s %7.0f kB [%6.0f .. %6.0f]   goal ~0\n", growth.name.c_str(), Median(sorted),
                    sorted.front(), sorted.back());
        PrintWhereThePagesAre(pid);
        std::printf("load average: %s\n", Load().c_str());
    }
    Run({kTool, "-T", "--delete-task", "Memory_Bench_Scan"});
    Run({kTool, "-T", "--delete-task", "Memory_Bench_Reported"});
    std::filesystem::remove_all(kTree);
    return failed ? 1 : 0;
}
