// Stands in for the watchdog server where the launcher only looks at it from outside: copied to a
// version tree's libexec/wdserver and run from there, it is a process whose executable is that
// tree's wdserver. Like the real one started with -d, the first process exits 0 once its daemon
// has written its pid to the pid file, holding the file's lock only while it writes. The daemon
// waits for SIGTERM and ends `linger` milliseconds after it.
//
//   wdserver_stand_in <pid file> [linger]

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool WritePidFile(const char* path) {
    const int file = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || ::flock(file, LOCK_EX) != 0 || ::ftruncate(file, 0) != 0)
        return false;
    const std::string pid = std::to_string(::getpid());
    const bool written = ::write(file, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    ::close(file);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <pid file> [linger milliseconds]\n", argv[0]);
        return 1;
    }
    const auto linger = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 0);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);

    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    const pid_t daemon = ::fork();
    if (daemon < 0)
        return 1;
    if (daemon > 0) {
        ::close(ready[1]);
        char written = 0;
        return ::read(ready[0], &written, 1) == 1 && written == 1 ? 0 : 1;
    }
    ::close(ready[0]);
    ::setsid();
    const char written = WritePidFile(argv[1]) ? 1 : 0;
    (void)::write(ready[1], &written, 1);
    ::close(ready[1]);
    int signal = 0;
    sigwait(&terminate, &signal);
    std::this_thread::sleep_for(linger);
    return 0;
}
