// A program with one fault that the build's sanitizer reports: a data race under ThreadSanitizer, a
// heap overflow under AddressSanitizer. "report" commits it, "clean" does not.

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

int g_shared = 0;

void CommitFault() {
#if defined(__SANITIZE_THREAD__)
    std::thread other([] { g_shared = 1; });
    g_shared = 2;
    other.join();
#else
    char* volatile buffer = new char[4];
    std::printf("%d\n", buffer[4]);
    delete[] buffer;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "report") != 0 && std::strcmp(argv[1], "clean") != 0)) {
        std::fprintf(stderr, "usage: sanitizer_probe report|clean\n");
        return 2;
    }
    if (std::string(argv[1]) == "report") {
        CommitFault();
    }
    return 0;
}
