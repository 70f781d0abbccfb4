// The work of the on-access benchmark (on_access_bench.sh runs it with the protection on and off, in
// interleaved rounds): one figure on standard output for each run.
//   on_access_bench cached <file> <count>        ns for one open and close of a file already opened
//   on_access_bench make <folder> <count> <kb>   writes count new files
//   on_access_bench fresh <folder> <count>       us for the first open of each of them
//   on_access_bench tree <archive> <folder>      ms to unpack the archive with tar and read every file
//   on_access_bench floor <allow|ignore> <seconds> <readers> <mount>...
//       the least any scanner of permission events can cost here: a group of the same class and marks
//       as the service's (open and exec permission, close after a write, on the same mounts) whose
//       readers allow every open at once; with ignore, each file opened or closed after a write first
//       gets a kernel ignore mark, which keeps its later opens in the kernel until it is changed. It
//       prints "ready" once its marks are in place and ends after the given seconds, when the kernel
//       lets every opener still waiting through

#include <fcntl.h>
#include <ftw.h>
#include <sys/epoll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start, double unit) {
    return std::chrono::duration<double>(Clock::now() - start).count() * unit;
}

void Fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

int Cached(const char* file, long count) {
    const int first = ::open(file, O_RDONLY);  // scanned once, then known clean
    if (first < 0) {
        Fail(file);
    }
    ::close(first);
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        const int fd = ::open(file, O_RDONLY);
        if (fd < 0) {
            Fail(file);
        }
        ::close(fd);
    }
    std::printf("%.1f\n", Since(start, 1e9) / static_cast<double>(count));
    return 0;
}

std::string FreshFile(const std::string& folder, long i) {
    return folder + "/fresh_" + std::to_string(i);
}

int Make(const std::string& folder, long count, long kilobytes) {
    const std::vector<char> content(static_cast<std::size_t>(kilobytes) * 1024, 'v');
    for (long i = 0; i < count; ++i) {
        const std::string file = FreshFile(folder, i);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            Fail(file);
        }
        ::close(fd);
    }
    return 0;
}

int Fresh(const std::string& folder, long count) {
    double total = 0;
    for (long i = 0; i < count; ++i) {
        const std::string file = FreshFile(folder, i);
        const auto start = Clock::now();
        const int fd = ::open(file.c_str(), O_RDONLY);
        total += Since(start, 1e6);
        if (fd < 0) {
            Fail(file);
        }
        ::close(fd);
    }
    std::printf("%.1f\n", total / static_cast<double>(count));
    return 0;
}

std::vector<char> g_buffer(1 << 16);

int ReadOne(const char* path, const struct stat*, int type, struct FTW*) {
    if (type != FTW_F) {
        return 0;
    }
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        Fail(path);
    }
    while (::read(fd, g_buffer.data(), g_buffer.size()) > 0) {
    }
    ::close(fd);
    return 0;
}

int Tree(const char* archive, const char* folder) {
    const auto start = Clock::now();
    const pid_t tar = ::fork();
    if (tar == 0) {
        ::execlp("tar", "tar", "-xf", archive, "-C", folder, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (tar < 0 || ::waitpid(tar, &status, 0) != tar || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("tar");
    }
    if (::nftw(folder, ReadOne, 64, FTW_PHYS) != 0) {
        Fail(folder);
    }
    std::printf("%.1f\n", Since(start, 1e3));
    return 0;
}

constexpr std::uint64_t kPermissions = FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM;

// The readers wait in one epoll set, which wakes one of them for each batch of events.
void FloorReader(int group, int waiter, bool ignore) {
    alignas(fanotify_event_metadata) char buffer[16 * 1024];
    for (;;) {
        epoll_event ready{};
        static const bool spin = getenv("FLOOR_SPIN") != nullptr;
        if (::epoll_wait(waiter, &ready, 1, spin ? 0 : -1) <= 0) {
            continue;
        }
        const ssize_t length = ::read(group, buffer, sizeof buffer);
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->fd < 0) {
                continue;
            }
            if (ignore) {
                (void)::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_IGNORED_MASK, kPermissions, event->fd,
                                      nullptr);
            }
            if ((event->mask & kPermissions) != 0) {
                const fanotify_response answer{event->fd, FAN_ALLOW};
                (void)!::write(group, &answer, sizeof answer);
            }
            ::close(event->fd);
        }
    }
}

int Floor(const std::string& mode, int seconds, int readers, char** mounts, int count) {
    const int group =
        ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    const int waiter = ::epoll_create1(EPOLL_CLOEXEC);
    if (group < 0 || waiter < 0) {
        Fail("fanotify_init");
    }
    epoll_event wanted{};
    wanted.events = EPOLLIN | EPOLLEXCLUSIVE;
    if (::epoll_ctl(waiter, EPOLL_CTL_ADD, group, &wanted) != 0) {
        Fail("epoll_ctl");
    }
    ::alarm(static_cast<unsigned>(seconds));  // its end closes the group
    for (int i = 0; i < readers; ++i) {
        std::thread(FloorReader, group, waiter, mode == "ignore").detach();
    }
    for (int i = 0; i < count; ++i) {
        if (::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_MOUNT, kPermissions | FAN_CLOSE_WRITE, AT_FDCWD,
                            mounts[i]) != 0) {
            Fail(mounts[i]);
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cached" && argc == 4) {
        return Cached(argv[2], std::atol(argv[3]));
    }
    if (mode == "make" && argc == 5) {
        return Make(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    }
    if (mode == "fresh" && argc == 4) {
        return Fresh(argv[2], std::atol(argv[3]));
    }
    if (mode == "tree" && argc == 4) {
        return Tree(argv[2], argv[3]);
    }
    if (mode == "floor" && argc >= 6 &&
        (std::strcmp(argv[2], "allow") == 0 || std::strcmp(argv[2], "ignore") == 0)) {
        return Floor(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv + 5, argc - 5);
    }
    std::fprintf(stderr,
                 "usage: %s cached <file> <count> | make <folder> <count> <kb> | fresh <folder> <count> | "
                 "tree <archive> <folder> | floor <allow|ignore> <seconds> <readers> <mount>...\n",
                 argv[0]);
    return 2;
}
