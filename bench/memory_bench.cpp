// The service's own memory, as it runs in the sandbox (bench/run_control_bench.sh starts it): its
// resident size and threads at rest, its resident size 10 s after each kind of scan it runs for the
// control tool (a one-off scan of a tree of small files, the same with every object reported, an
// on-demand task over the tree), and its growth over 10,000 calls (100 connections of 100 task-list
// calls each). Each figure over several rounds, with its median and range, beside its goal: at rest at
// most 10 MB, after a scan at most twice the size at rest, no growth over the calls.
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
    const char* name;
    const char* goal;
    std::vector<double> values;
};

void Print(const Series& series) {
    std::vector<double> sorted = series.values;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-58s median %8.2f  range %8.2f .. %8.2f   goal %s\n", series.name,
                sorted[sorted.size() / 2], sorted.front(), sorted.back(), series.goal);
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
    Series idle{"resident at rest (MB)", "<= 10"};
    Series threads{"threads at rest", "fewer than 10"};
    Series oneOff{"10 s after a one-off scan of 20,000 files (x rest)", "<= 2"};
    Series task{"10 s after an on-demand task over them (x rest)", "<= 2"};
    Series withReports{"10 s after the task with every object reported (x rest)", "<= 2"};
    Series calls{"growth over 10,000 calls (kB)", "~0"};
    // A first round of calls and scans, so that what is made once (caches, pools) is there.
    if (!AdmittedCalls(self)) {
        std::fprintf(stderr, "the calls failed\n");
        return 1;
    }
    Run({kTool, "-T", "--scan-file", kTree});
    std::this_thread::sleep_for(std::chrono::seconds(10));
    for (int round = 0; round < rounds; ++round) {
        const auto [rest, restThreads] = Status(pid);
        idle.values.push_back(rest / 1024.0);
        threads.values.push_back(static_cast<double>(restThreads));
        const std::vector<std::pair<Series*, std::function<void()>>> scans = {
            {&oneOff,
             [] {
                 Run({kTool, "-T", "--scan-file", kTree});
             }},
            {&task, [] { RunTask("Memory_Bench_Scan"); }},
            {&withReports, [] { RunTask("Memory_Bench_Reported"); }},
        };
        for (const auto& [series, scan] : scans) {
            scan();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            series->values.push_back(static_cast<double>(Status(pid).first) / static_cast<double>(rest));
        }
        const long before = Status(pid).first;
        if (!AdmittedCalls(self)) {
            std::fprintf(stderr, "a call failed\n");
            return 1;
        }
        calls.values.push_back(static_cast<double>(Status(pid).first - before));
        std::printf("round %d: rest %ld kB, %ld threads\n", round + 1, rest, restThreads);
        std::fflush(stdout);
    }
    for (const Series* series : {&idle, &threads, &oneOff, &task, &withReports, &calls}) {
        Print(*series);
    }
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    std::printf("load average: %s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
    Run({kTool, "-T", "--delete-task", "Memory_Bench_Scan"});
    Run({kTool, "-T", "--delete-task", "Memory_Bench_Reported"});
    std::filesystem::remove_all(kTree);
    return 0;
}
