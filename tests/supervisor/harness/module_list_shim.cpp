// A library the tests preload into the launcher (LD_PRELOAD) where they must name the kernel's module
// list: opening /proc/modules opens the file that VORN_TEST_MODULE_LIST names instead. The programs
// stay as they are; only the list the kernel would give is another, which a test cannot put in /proc.

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* Replaced(const char* path) {
    const char* list = std::getenv("VORN_TEST_MODULE_LIST");
    return list != nullptr && path != nullptr && std::strcmp(path, "/proc/modules") == 0 ? list : path;
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    return next(Replaced(path), mode);
}

FILE* fopen64(const char* path, const char* mode) {
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
    return next(Replaced(path), mode);
}

int open(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return next(Replaced(path), flags, mode);
}

int open64(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return next(Replaced(path), flags, mode);
}

}  // extern "C"
