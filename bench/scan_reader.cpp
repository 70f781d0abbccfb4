// The plain reference of the scan benchmark: one walk of a tree, every regular file opened relative to
// its folder, its first block read and closed; nothing else. Prints the files and bytes read.
//   scan_reader <folder>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

struct Totals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

void Read(int directory, Totals& totals) {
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
                    Read(child, totals);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_reader <folder>\n");
        return 2;
    }
    const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::perror(argv[1]);
        return 1;
    }
    Totals totals;
    Read(root, totals);
    ::close(root);
    std::printf("files=%llu bytes=%llu\n", static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes));
    return 0;
}
