// The work of the on-access benchmark (on_access_bench.sh runs it with the protection on and off, in
// interleaved rounds): one figure on standard output for each run.
//   on_access_bench cached <file> <count>        ns for one open and close of a file already opened
//   on_access_bench make <folder> <count> <kb>   writes count new files
//   on_access_bench fresh <folder> <count>       us for the first open of each of them
//   on_access_bench tree <archive> <folder>      ms to unpack the archive with tar and read every file

#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    std::fprintf(stderr,
                 "usage: %s cached <file> <count> | make <folder> <count> <kb> | fresh <folder> <count> | "
                 "tree <archive> <folder>\n",
                 argv[0]);
    return 2;
}
