// One `vorn-control -T --get-task-list` against the running service, beside the least a client program
// can do for the same answer: connect to the control socket, fetch the task manager and make the one
// GetTaskList call. Both are whole processes started the same way, and the minimal client is started
// through the control tool's own path (bound over it for the moment), so that the service admits both
// alike. Prints the median and best wall time of each and their ratio (tool / minimal; 1.0 is as fast
// as the minimal client).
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
};

// kRuns runs after one to warm the caches; nothing when a run failed.
bool Measure(const std::vector<const char*>& command, Figures& figures) {
    if (RunOnce(command) < 0) {
        return false;
    }
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const double seconds = RunOnce(command);
        if (seconds < 0) {
            return false;
        }
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    figures = {times[times.size() / 2], times.front()};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kClientFlag) == 0) {
        return MinimalClient();
    }
    if (access(kSocket, F_OK) != 0) {
        std::fprintf(stderr, "the service is not running: no %s\n", kSocket);
        return 1;
    }
    Figures tool;
    if (!Measure({kControlTool.c_str(), "-T", "--get-task-list"}, tool)) {
        std::fprintf(stderr, "vorn-control -T --get-task-list failed\n");
        return 1;
    }
    // The minimal client under the control tool's path, in this private mount namespace only.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    if (mount(self.c_str(), kControlTool, nullptr, MS_BIND, nullptr) != 0) {
        std::perror("bind the minimal client over the control tool");
        return 1;
    }
    Figures minimal;
    const bool measured = Measure({kControlTool.c_str(), kClientFlag}, minimal);
    umount(kControlTool);
    if (!measured) {
        std::fprintf(stderr, "the minimal client failed\n");
        return 1;
    }
    std::printf("vorn-control -T --get-task-list: median %.2f ms, best %.2f ms\n", tool.median * 1e3,
                tool.best * 1e3);
    std::printf("minimal client (connect, task manager, GetTaskList): median %.2f ms, best %.2f ms\n",
                minimal.median * 1e3, minimal.best * 1e3);
    std::printf("ratio (tool / minimal): median %.2f, best %.2f\n", tool.median / minimal.median,
                tool.best / minimal.best);
    return 0;
}
