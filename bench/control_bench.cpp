// One `vorn-control -T --get-task-list` against the running service, beside the least a client program
// can do for the same answer: connect to the control socket, fetch the task manager and make the one
// GetTaskList call. Both are whole processes started the same way, and the minimal client is started
// through the control tool's own path (bound over it for its run only), so that the service admits both
// alike. The two run in turns, the order swapped every round, so that both meet the same machine. Prints
// the median and range of the wall times of each, their ratio (tool / minimal; 1.0 is as fast as the
// minimal client) and the machine's load.
//
// Run as root in the sandbox with the service running:
//   ./dev sandbox bench/run_control_bench.sh <build folder>/bench/control_bench

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "install/install_paths.h"
#include "ozu/object/object.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"
#include "tests/support/control_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kControlTool = qel::install::Join(qel::install::kBinDir, "/vorn-control");
constexpr auto kSocket = qel::install::Join(qel::install::kRunDir, "/bl4control");
constexpr char kClientFlag[] = "--minimal-client";
constexpr int kRuns = 30;

// The minimal client: 0 when the service gave the task list.
int MinimalClient() {
    const vorn_test::ControlClient client(kSocket);
    ozu::objptr_t<qel::IQelTaskManager> taskManager;
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    return OZU_SUCCEEDED(client.Get(taskManager)) && OZU_SUCCEEDED(taskManager->GetTaskList(tasks, {})) ? 0
                                                                                                        : 1;
}

// Wall time of one run of the program with its output thrown away; negative when it failed.
double RunOnce(const std::vector<const char*>& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* word : command) {
        argv.push_back(const_cast<char*>(word));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

struct Figures {
    double median = 0;
    double best = 0;
    double worst = 0;
};

Figures Summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// The minimal client's run: this program under the control tool's path, in this mount namespace only.
double RunMinimal(const std::string& self) {
    if (mount(self.c_str(), kControlTool, nullptr, MS_BIND, nullptr) != 0) {
        std::perror("bind the minimal client over the control tool");
        return -1;
    }
    const double seconds = RunOnce({kControlTool.c_str(), kClientFlag});
    umount(kControlTool);
    return seconds;
}

void Print(const char* what, const Figures& figures) {
    std::printf("%s: median %.2f ms, range %.2f to %.2f ms\n", what, figures.median * 1e3, figures.best * 1e3,
                figures.worst * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kClientFlag) == 0) {
        return MinimalClient();
    }
    if (access(kSocket, F_OK) != 0) {
        std::fprintf(stderr, "the service is not running: no %s\n", kSocket.c_str());
        return 1;
    }
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const std::vector<const char*> tool = {kControlTool.c_str(), "-T", "--get-task-list"};
    // One round of each to warm the caches, then the rounds measured.
    if (RunOnce(tool) < 0 || RunMinimal(self) < 0) {
        std::fprintf(stderr, "a client failed\n");
        return 1;
    }
    std::vector<double> toolTimes;
    std::vector<double> minimalTimes;
    for (int round = 0; round < kRuns; ++round) {
        const bool toolFirst = round % 2 == 0;
        const double first = toolFirst ? RunOnce(tool) : RunMinimal(self);
        const double second = toolFirst ? RunMinimal(self) : RunOnce(tool);
        if (first < 0 || second < 0) {
            std::fprintf(stderr, "a client failed in round %d\n", round);
            return 1;
        }
        toolTimes.push_back(toolFirst ? first : second);
        minimalTimes.push_back(toolFirst ? second : first);
    }
    const Figures toolFigures = Summarize(toolTimes);
    const Figures minimalFigures = Summarize(minimalTimes);
    Print("vorn-control -T --get-task-list", toolFigures);
    Print("minimal client (connect, task manager, GetTaskList)", minimalFigures);
    std::printf("ratio of the medians (tool / minimal): %.2f\n", toolFigures.median / minimalFigures.median);
    std::ifstream load("/proc/loadavg");
    std::string oneMinute, fiveMinutes, fifteenMinutes;
    load >> oneMinute >> fiveMinutes >> fifteenMinutes;
    std::printf("load average: %s %s %s\n", oneMinute.c_str(), fiveMinutes.c_str(), fifteenMinutes.c_str());
    return 0;
}
