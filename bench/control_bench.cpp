// One-shot commands of `vorn-control` against the running service, each beside the least a client
// program can do for the same answer (connect to the control socket, fetch the interface, make the
// calls the command makes), and beside `clamdscan --ping` when a clamd configuration is given. Every
// command is a whole process started the same way; the minimal client is started through the control
// tool's own path (bound over it for its run only), so that the service admits both alike. The
// programs run in turns, the order rotated every round, so that all meet the same machine. Prints the
// median and range of each one's wall time, each command's ratio to its minimal client and to
// clamdscan (1.0 is as fast), and the machine's load. `--help` connects to nothing; its reference is
// the minimal client's whole task-list call.
//
// Run as root in the sandbox with the service running (bench/run_control_bench.sh starts it and, when
// ClamAV is installed, a clamd with a database of one signature):
//   ./dev sandbox bench/run_control_bench.sh --clamd <build folder>/bench/control_bench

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
#include "qel_common/app_info/app_info.h"
#include "qel_common/events/event_storer.h"
#include "remote/remote_interfaces/event_interfaces.h"
#include "remote/remote_interfaces/protection_interfaces.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"
#include "tests/support/control_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kControlTool = qel::install::Join(qel::install::kBinDir, "/vorn-control");
constexpr auto kSocket = qel::install::Join(qel::install::kRunDir, "/bl4control");
constexpr char kClientFlag[] = "--minimal-client";
constexpr char kClamdFlag[] = "--clamd-config";
constexpr int kRuns = 60;

// The minimal clients, each making the calls of one command; 0 when the service answered.
int TaskList(const vorn_test::ControlClient& client) {
    ozu::objptr_t<qel::IQelTaskManager> taskManager;
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    return OZU_SUCCEEDED(client.Get(taskManager)) && OZU_SUCCEEDED(taskManager->GetTaskList(tasks, {})) ? 0
                                                                                                        : 1;
}

int AppInfo(const vorn_test::ControlClient& client) {
    ozu::objptr_t<qel::IAppInfoProvider> provider;
    qel::AppInfo info;
    return OZU_SUCCEEDED(client.Get(provider)) && OZU_SUCCEEDED(provider->GetAppInfo(info)) ? 0 : 1;
}

// The count, then pages of 30 events until the store has no more, as the tool lists them.
int EventQuery(const vorn_test::ControlClient& client) {
    ozu::objptr_t<qel::IEventStorer> storer;
    if (OZU_FAILED(client.Get(storer))) {
        return 1;
    }
    const ozu::optional_t<qel::UserCred> noCredentials;
    qel::QueryFilter filter;
    std::uint32_t total = 0;
    if (OZU_FAILED(storer->GetOwnEventsCount(filter, total, noCredentials))) {
        return 1;
    }
    filter.limit = 30;
    ozu::types::vector_t<qel::Event> page;
    for (std::uint32_t listed = 0; listed < total; listed += static_cast<std::uint32_t>(page.size())) {
        page.clear();
        filter.offset = listed;
        if (OZU_FAILED(storer->GetOwnEventsList(filter, page, noCredentials))) {
            return 1;
        }
        if (page.empty()) {
            break;
        }
    }
    return 0;
}

struct Command {
    const char* name;
    std::vector<const char*> tool;  // the tool's arguments
    const char* minimal;            // the minimal client's name (see kClients)
};

struct Client {
    const char* name;
    const char* calls;
    int (*run)(const vorn_test::ControlClient& client);
};

const Client kClients[] = {
    {"task-list", "GetTaskList", TaskList},
    {"app-info", "GetAppInfo", AppInfo},
    {"event-query", "GetOwnEventsCount, GetOwnEventsList by 30", EventQuery},
};

const Command kCommands[] = {
    {"vorn-control -T --get-task-list", {"-T", "--get-task-list"}, "task-list"},
    {"vorn-control -S --app-info", {"-S", "--app-info"}, "app-info"},
    {"vorn-control -E --query", {"-E", "--query"}, "event-query"},
    {"vorn-control --help", {"--help"}, "task-list"},
};

int MinimalClient(const char* name) {
    for (const Client& client : kClients) {
        if (std::strcmp(client.name, name) == 0) {
            const vorn_test::ControlClient connection(kSocket);
            return client.run(connection);
        }
    }
    return 2;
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
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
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

// One program of the rounds: a command of the tool, a minimal client or clamdscan.
struct Program {
    std::string name;
    std::vector<const char*> argv;
    bool asTool = false;  // this program bound over the tool's path for its run
    std::vector<double> times{};
};

double Run(const Program& program, const std::string& self) {
    if (!program.asTool) {
        return RunOnce(program.argv);
    }
    if (mount(self.c_str(), kControlTool, nullptr, MS_BIND, nullptr) != 0) {
        std::perror("bind the minimal client over the control tool");
        return -1;
    }
    const double seconds = RunOnce(program.argv);
    umount(kControlTool);
    return seconds;
}

void Print(const std::string& what, const Figures& figures) {
    std::printf("  %-58s median %6.2f ms, range %6.2f to %6.2f ms\n", what.c_str(), figures.median * 1e3,
                figures.best * 1e3, figures.worst * 1e3);
}

std::string Load() {
    std::ifstream load("/proc/loadavg");
    std::string oneMinute, fiveMinutes, fifteenMinutes;
    load >> oneMinute >> fiveMinutes >> fifteenMinutes;
    return oneMinute + " " + fiveMinutes + " " + fifteenMinutes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], kClientFlag) == 0) {
        return MinimalClient(argv[2]);
    }
    std::string clamdConfig;
    if (argc > 2 && std::strcmp(argv[1], kClamdFlag) == 0) {
        clamdConfig = std::string("--config-file=") + argv[2];
    }
    if (access(kSocket, F_OK) != 0) {
        std::fprintf(stderr, "the service is not running: no %s\n", kSocket.c_str());
        return 1;
    }
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    std::vector<Program> programs;
    for (const Command& command : kCommands) {
        Program tool{command.name, {kControlTool.c_str()}};
        tool.argv.insert(tool.argv.end(), command.tool.begin(), command.tool.end());
        programs.push_back(std::move(tool));
    }
    for (const Client& client : kClients) {
        programs.push_back({std::string("minimal client (") + client.calls + ")",
                            {kControlTool.c_str(), kClientFlag, client.name},
                            true});
    }
    if (!clamdConfig.empty()) {
        programs.push_back({"clamdscan --ping 1", {"clamdscan", clamdConfig.c_str(), "--ping", "1"}});
    }
    // One round of each to warm the caches, then the rounds measured, each starting one program later.
    for (const Program& program : programs) {
        if (Run(program, self) < 0) {
            std::fprintf(stderr, "%s failed\n", program.name.c_str());
            return 1;
        }
    }
    const std::string loadBefore = Load();
    for (int round = 0; round < kRuns; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Program& program = programs[(i + round) % programs.size()];
            const double seconds = Run(program, self);
            if (seconds < 0) {
                std::fprintf(stderr, "%s failed in round %d\n", program.name.c_str(), round);
                return 1;
            }
            program.times.push_back(seconds);
        }
    }
    std::printf("%d interleaved rounds\n", kRuns);
    std::vector<Figures> figures;
    for (const Program& program : programs) {
        figures.push_back(Summarize(program.times));
        Print(program.name, figures.back());
    }
    const auto medianOf = [&](const std::string& name) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            if (programs[i].name == name) {
                return figures[i].median;
            }
        }
        return 0.0;
    };
    std::printf("ratios of the medians (tool / minimal client%s):\n",
                clamdConfig.empty() ? "" : "; tool / clamdscan");
    for (std::size_t c = 0; c < std::size(kCommands); ++c) {
        const Command& command = kCommands[c];
        double minimal = 0;
        for (std::size_t k = 0; k < std::size(kClients); ++k) {
            if (std::strcmp(kClients[k].name, command.minimal) == 0) {
                minimal = figures[std::size(kCommands) + k].median;
            }
        }
        std::printf("  %-34s %.2f", command.name, figures[c].median / minimal);
        if (!clamdConfig.empty()) {
            std::printf("; %.2f", figures[c].median / medianOf("clamdscan --ping 1"));
        }
        std::printf("\n");
    }
    if (!clamdConfig.empty()) {
        std::printf("  minimal client (GetTaskList) / clamdscan: %.2f\n",
                    figures[std::size(kCommands)].median / medianOf("clamdscan --ping 1"));
    }
    std::printf("load average: before %s, after %s\n", loadBefore.c_str(), Load().c_str());
    return 0;
}
