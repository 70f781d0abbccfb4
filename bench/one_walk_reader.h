#pragma once
// The plain reference of the scan benchmarks: one walk of a tree, every regular file opened relative to
// its folder, its first block read and closed; nothing else. One thread.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace vorn_bench {

struct ReadTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Reads what lies below the open directory.
inline void ReadTree(int directory, ReadTotals& totals) {
    alignas(dirent64) char entries[32 * 1024];
    char block[4096];
    for (ssize_t length; (length = ::getdents64(directory, entries, sizeof(entries))) > 0;) {
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.' &&
                (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0'))) {
                continue;
            }
            if (entry->d_type == DT_DIR) {
                const int child = ::openat(directory, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (child >= 0) {
                    ReadTree(child, totals);
                    ::close(child);
                }
            } else if (entry->d_type == DT_REG) {
                const int fd = ::openat(directory, entry->d_name, O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    const ssize_t got = ::read(fd, block, sizeof(block));
                    totals.bytes += got > 0 ? static_cast<std::uint64_t>(got) : 0;
                    ++totals.files;
                    ::close(fd);
                }
            }
        }
    }
}

}  // namespace vorn_bench
