// The service's trace channel against the best a plain program does with the same lines in the same
// run: 8 threads write trace lines through RotateFileChannel::Write into its main file, beside 8 threads
// that format the same line head and write each line with one writev to a descriptor opened for
// appending. Rounds alternate the two; prints the median and range of each, their ratio (channel /
// plain; 1.0 is as fast as plain) and the heap allocations made while the lines were written.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"
#include "product_bl/rotate_file_channel/rotate_file_channel.h"

// Every heap allocation of a thread is counted while that thread measures.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void Count() {
    if (t_counting) {
        ++t_allocations;
    }
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    Count();
    return __libc_realloc(block, size);
}
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 8;
constexpr int kLinesEach = 20000;
constexpr int kRounds = 11;
const std::string kMessage(100, 'm');

struct Run {
    double linesPerSecond;
    long allocations;  // while the lines were written
};

// kThreads threads, each writing kLinesEach lines through write(entry, threadIndex).
template <class Write>
Run Measure(Write&& write) {
    std::atomic<long> allocations{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            ozu::tracer::TraceEntry entry;
            entry.messageBegin = kMessage.data();
            entry.messageEnd = kMessage.data() + kMessage.size();
            entry.threadId = 1000 + t;
            entry.level = 700;
            ++ready;
            while (!go) {
            }
            t_allocations = 0;
            t_counting = true;
            for (int i = 0; i < kLinesEach; ++i) {
                entry.timestamp = ozu::datetime::GetSystemTime() + ozu::datetime::kPosixEpochTicks;
                write(entry);
            }
            t_counting = false;
            allocations += t_allocations;
        });
    }
    while (ready < kThreads) {
    }
    const auto start = Clock::now();
    go = true;
    for (auto& writer : writers) {
        writer.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double lines = double{kThreads} * kLinesEach;
    return {lines / seconds, allocations.load()};
}

// The plain program: the line head formatted on the stack, one writev a line.
Run Plain(const fs::path& folder) {
    const int fd = ::open((folder / "plain.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0444);
    const Run run = Measure([fd](const ozu::tracer::TraceEntry& entry) {
        const int64_t posix = entry.timestamp - ozu::datetime::kPosixEpochTicks;
        const time_t seconds = posix / ozu::datetime::kTicksPerSecond;
        tm fields{};
        ::gmtime_r(&seconds, &fields);
        char prefix[64];
        const int length = std::snprintf(
            prefix, sizeof prefix, "%04d.%02d.%02d %02d:%02d:%02d.%03d\t%lu\tINF\t", fields.tm_year + 1900,
            fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
            static_cast<int>(posix % ozu::datetime::kTicksPerSecond / 10000),
            static_cast<unsigned long>(entry.threadId));
        iovec pieces[3] = {{prefix, static_cast<size_t>(length)},
                           {const_cast<char*>(entry.messageBegin),
                            static_cast<size_t>(entry.messageEnd - entry.messageBegin)},
                           {const_cast<char*>("\n"), 1}};
        while (::writev(fd, pieces, 3) < 0 && errno == EINTR) {
        }
    });
    ::close(fd);
    return run;
}

Run Channel(const fs::path& folder) {
    // The service's defaults: 500 MB files (no rotation in a run), five of them.
    auto channel = qel::RotateFileChannel::Create(ozu::types::string8_t(folder.c_str()), 5, 500, 800, false);
    return Measure([&channel](const ozu::tracer::TraceEntry& entry) { channel->Write(entry); });
}

struct Figures {
    std::vector<double> rates;
    long allocations = 0;
    double Median() const {
        std::vector<double> sorted = rates;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double Low() const { return *std::min_element(rates.begin(), rates.end()); }
    double High() const { return *std::max_element(rates.begin(), rates.end()); }
};

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("vorn-trace-bench-" + std::to_string(::getpid()));
    Figures plain;
    Figures channel;
    auto round = [&](Figures& figures, Run (*run)(const fs::path&)) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const Run result = run(folder);
        figures.rates.push_back(result.linesPerSecond);
        figures.allocations += result.allocations;
    };
    round(plain, Plain);  // warm-up, not counted
    round(channel, Channel);
    plain = {};
    channel = {};
    for (int i = 0; i < kRounds; ++i) {
        // Alternate which goes first, so that neither always meets a warmer or colder file system.
        if (i % 2 == 0) {
            round(plain, Plain);
            round(channel, Channel);
        } else {
            round(channel, Channel);
            round(plain, Plain);
        }
    }
    fs::remove_all(folder);
    std::printf("%d threads, %d lines of %zu bytes each, %d rounds\n", kThreads, kLinesEach, kMessage.size(),
                kRounds);
    const double lines = double{kThreads} * kLinesEach * kRounds;
    std::printf("plain writev:  median %.0f lines/s, range %.0f to %.0f, %ld allocations in %.0f lines\n",
                plain.Median(), plain.Low(), plain.High(), plain.allocations, lines);
    std::printf("trace channel: median %.0f lines/s, range %.0f to %.0f, %ld allocations in %.0f lines\n",
                channel.Median(), channel.Low(), channel.High(), channel.allocations, lines);
    std::printf("ratio (channel / plain): median %.2f\n", channel.Median() / plain.Median());
    return 0;
}
