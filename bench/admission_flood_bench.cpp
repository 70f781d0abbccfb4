// How long a good client waits for its first answer from the running service while 100 other programs
// connect again and again and are refused, beside the same client on a quiet socket. The good client is
// this program started through the control tool's path (bound over it in this mount namespace only), so
// that the service admits it as the control tool; the refused ones are a root-owned copy of this program
// without a signature. Quiet and flooded samples alternate; prints the median and range of each.
//
// Run as root in the sandbox with the service running:
//   ./dev sandbox bench/run_control_bench.sh <build folder>/bench/admission_flood_bench

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/transport_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kControlTool[] = "/opt/orvanel/vorn/bin/vorn-control";
constexpr char kSocket[] = "/var/run/bl4control";
constexpr char kFloodCopy[] = "/opt/flood/refused_client";
constexpr int kConnectors = 100;
constexpr int kRounds = 20;

int Connect() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSocket, sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

// The first call of every client; true when it was answered.
bool Ping(int fd) {
    std::int32_t result = 0;
    return vorn_test::MakeFirstCall(fd, result);
}

// The good client: prints the microseconds from its connect to the first answer; 1 when refused.
int GoodClient() {
    const auto start = Clock::now();
    const int fd = Connect();
    const bool answered = fd >= 0 && Ping(fd);
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    if (fd >= 0) {
        ::close(fd);
    }
    if (!answered) {
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(waited));
    return 0;
}

// A refused client: connects and asks again as soon as it is turned away, until it is killed.
[[noreturn]] void RefusedClient() {
    while (true) {
        const int fd = Connect();
        if (fd >= 0) {
            (void)Ping(fd);
            ::close(fd);
        }
    }
}

pid_t Spawn(const std::vector<const char*>& command, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    }
    std::vector<char*> argv;
    for (const char* word : command) {
        argv.push_back(const_cast<char*>(word));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// One good client's wait in milliseconds; negative when it was refused.
double Sample() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = Spawn({kControlTool, "--good-client"}, out[1]);
    ::close(out[1]);
    char text[32] = {};
    const ssize_t got = pid > 0 ? ::read(out[0], text, sizeof text - 1) : -1;
    ::close(out[0]);
    int status = 0;
    if (pid > 0) {
        ::waitpid(pid, &status, 0);
    }
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::atof(text) / 1000.0;
}

void Print(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.2f ms, range %.2f to %.2f ms (%zu samples)\n", what, times[times.size() / 2],
                times.front(), times.back(), times.size());
}

void Signal(const std::vector<pid_t>& pids, int signal) {
    for (const pid_t pid : pids) {
        ::kill(pid, signal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--good-client") == 0) {
        return GoodClient();
    }
    if (argc > 1 && std::strcmp(argv[1], "--refused-client") == 0) {
        RefusedClient();
    }
    if (::access(kSocket, F_OK) != 0) {
        std::fprintf(stderr, "the service is not running: no %s\n", kSocket);
        return 1;
    }
    // The refused programs: a root-owned copy without a signature, a program of no known kind.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    std::filesystem::create_directories(std::filesystem::path(kFloodCopy).parent_path());
    std::filesystem::copy_file(self, kFloodCopy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(kFloodCopy, 0755);
    if (::mount(self.c_str(), kControlTool, nullptr, MS_BIND, nullptr) != 0) {
        std::perror("bind the good client over the control tool");
        return 1;
    }
    std::vector<pid_t> flood;
    for (int i = 0; i < kConnectors; ++i) {
        const pid_t pid = Spawn({kFloodCopy, "--refused-client"}, -1);
        if (pid > 0) {
            ::kill(pid, SIGSTOP);
            flood.push_back(pid);
        }
    }
    std::vector<double> quiet;
    std::vector<double> flooded;
    bool failed = Sample() < 0;  // warms the service
    for (int round = 0; round < kRounds && !failed; ++round) {
        const double alone = Sample();
        Signal(flood, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the refusals get going
        const double amid = Sample();
        Signal(flood, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // what they left waiting is refused
        failed = alone < 0 || amid < 0;
        quiet.push_back(alone);
        flooded.push_back(amid);
    }
    Signal(flood, SIGKILL);
    for (const pid_t pid : flood) {
        ::waitpid(pid, nullptr, 0);
    }
    ::umount(kControlTool);
    if (failed) {
        std::fprintf(stderr, "the good client was refused\n");
        return 1;
    }
    Print("good client, quiet socket", quiet);
    Print("good client, 100 refused clients connecting", flooded);
    return 0;
}
