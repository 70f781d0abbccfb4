// The plain reference of the scan benchmark as a program of its own (one_walk_reader.h). Prints the
// files and bytes read.
//   scan_reader <folder>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "bench/one_walk_reader.h"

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
    vorn_bench::ReadTotals totals;
    vorn_bench::ReadTree(root, totals);
    ::close(root);
    std::printf("files=%llu bytes=%llu\n", static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes));
    return 0;
}
