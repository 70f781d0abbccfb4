// The service's memory while many control connections push the largest frames: 100 admitted
// connections each announce a frame of 16 MiB and send all of it but its last byte, so that the service
// holds what it lets them hold; the figure is the service's resident memory above what it held before,
// with the connections still open, and again once they have closed. Rounds are repeated and each
// figure is printed as median and range beside the goal (+64 MB). Run it in the sandbox with the service
// started (bench/run_control_bench.sh); it mounts itself over the control tool's path, so that it is
// admitted as the control tool.
//
//   pushing_connections_bench [rounds] [connections]      (default 5 and 100)

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kControlTool[] = "/opt/orvanel/vorn/bin/vorn-control";
constexpr char kSocket[] = "/var/run/bl4control";
constexpr std::uint32_t kFrameLength = 16u << 20;

long ServiceKilobytes() {
    std::ifstream pidFile("/var/run/vorn.pid");
    long pid = 0;
    pidFile >> pid;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
    }
    return 0;
}

int Dial() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSocket, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the header of a call of kFrameLength bytes and all of its payload but the last byte, for as long
// as the service takes them; the connection stays open.
void Push(int fd) {
    std::uint8_t header[28] = {};
    const std::uint32_t length = kFrameLength - 4;
    std::memcpy(header, &length, 4);
    header[4] = 1;  // version
    header[5] = 1;  // a call
    header[8] = 1;  // call id
    if (::send(fd, header, sizeof header, MSG_NOSIGNAL) != sizeof header) {
        return;
    }
    std::vector<std::uint8_t> chunk(1 << 20, 0);
    std::size_t left = kFrameLength - sizeof header - 1;
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    while (left > 0) {
        const ssize_t sent = ::send(fd, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;  // closed by the service, or it holds no more
        }
        left -= static_cast<std::size_t>(sent);
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Print(const char* what, const std::vector<double>& values) {
    std::printf("  %-34s median %+8.1f MB   range %+8.1f to %+8.1f MB\n", what, Median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string(argv[0]) != kControlTool) {
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0 ||
            ::mount(self, kControlTool, nullptr, MS_BIND, nullptr) != 0) {
            std::perror("pushing_connections_bench: cannot take the control tool's path");
            return 1;
        }
        argv[0] = const_cast<char*>(kControlTool);
        ::execv(kControlTool, argv);
        std::perror("pushing_connections_bench");
        return 1;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 100;
    std::vector<double> pushing;
    std::vector<double> closed;
    for (int round = 0; round < rounds; ++round) {
        const long before = ServiceKilobytes();
        std::vector<int> fds;
        for (int i = 0; i < connections; ++i) {
            if (const int fd = Dial(); fd >= 0) {
                fds.push_back(fd);
            }
        }
        std::vector<std::thread> pushers;
        for (const int fd : fds) {
            pushers.emplace_back(Push, fd);
        }
        for (auto& pusher : pushers) {
            pusher.join();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pushing.push_back((ServiceKilobytes() - before) / 1024.0);
        for (const int fd : fds) {
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        closed.push_back((ServiceKilobytes() - before) / 1024.0);
    }
    std::printf("%d connections pushing %u-byte frames, %d rounds (goal: under +64 MB):\n", connections,
                kFrameLength, rounds);
    Print("service memory while they push", pushing);
    Print("service memory once they closed", closed);
    std::ifstream load("/proc/loadavg");
    std::string average;
    std::getline(load, average);
    std::printf("load average: %s\n", average.c_str());
    ::umount(kControlTool);
    return 0;
}
