// A library the kill tests preload into the launcher (LD_PRELOAD): the launcher ends by SIGKILL just
// before the call that changes the file system, forks or replaces its program whose number, counted
// over the launchers of one run (a chain of launchers counts on), is VORN_TEST_KILL_AT. The count so far
// is kept in the file VORN_TEST_KILL_COUNTER, so that a run without a kill tells how many such calls
// there are. Other programs that inherit the library (the tools, the scripts, the servers) are left
// alone.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" char* program_invocation_short_name;

namespace {

// The process the library was loaded into; it keeps its pid through the execs of a chain. A child the
// launcher starts (by fork, or by the raw clone of its command runner, which no wrapper sees) has
// another one until it execs its program, and is left alone.
pid_t g_launcher = 0;

__attribute__((constructor)) void TakePid() {
    g_launcher = ::getpid();
}

bool IsLauncher() {
    return ::getpid() == g_launcher && std::strcmp(program_invocation_short_name, "launcher") == 0;
}

// Counts one call; SIGKILL to this process when it is the one to end at.
void Count() {
    const char* counter = std::getenv("VORN_TEST_KILL_COUNTER");
    if (counter == nullptr || !IsLauncher())
        return;
    const int saved = errno;
    const int fd = ::open(counter, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        errno = saved;
        return;
    }
    ::flock(fd, LOCK_EX);
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    const long count = (length > 0 ? std::atol(text) : 0) + 1;
    const int written = std::snprintf(text, sizeof text, "%ld\n", count);
    (void)::pwrite(fd, text, static_cast<size_t>(written), 0);
    (void)::ftruncate(fd, written);
    ::close(fd);
    const char* at = std::getenv("VORN_TEST_KILL_AT");
    if (at != nullptr && std::atol(at) == count)
        ::kill(::getpid(), SIGKILL);
    errno = saved;
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Each wrapper counts, then makes the call it stands for.
#define VORN_COUNTED(result, name, parameters, arguments)           \
    result name parameters {                                        \
        static const auto next = Next<result(*) parameters>(#name); \
        Count();                                                    \
        return next arguments;                                      \
    }

extern "C" {

VORN_COUNTED(int, rename, (const char* from, const char* to), (from, to))
VORN_COUNTED(int, renameat, (int fromDir, const char* from, int toDir, const char* to),
             (fromDir, from, toDir, to))
VORN_COUNTED(int, renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
             (fromDir, from, toDir, to, flags))
VORN_COUNTED(int, symlink, (const char* target, const char* link), (target, link))
VORN_COUNTED(int, symlinkat, (const char* target, int dir, const char* link), (target, dir, link))
VORN_COUNTED(int, link, (const char* from, const char* to), (from, to))
VORN_COUNTED(int, linkat, (int fromDir, const char* from, int toDir, const char* to, int flags),
             (fromDir, from, toDir, to, flags))
VORN_COUNTED(int, unlink, (const char* path), (path))
VORN_COUNTED(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
VORN_COUNTED(int, rmdir, (const char* path), (path))
VORN_COUNTED(int, mkdir, (const char* path, mode_t mode), (path, mode))
VORN_COUNTED(pid_t, fork, (), ())
VORN_COUNTED(int, execv, (const char* path, char* const arguments[]), (path, arguments))
VORN_COUNTED(int, execve, (const char* path, char* const arguments[], char* const environment[]),
             (path, arguments, environment))

}  // extern "C"
