/*
 * Decides which server owns a pid file by reading, checking and rewriting it under one exclusive
 * flock. ClaimPidFile and ReleasePidFile each make a LockedFile on the stack, so the lock lasts
 * from the read to the write or unlink and ends with the scope. A claim gives way only when the id
 * in the file belongs to another live process that RunsWatchdogServer recognises by its
 * executable. Failures throw std::system_error out of a claim, while a release traces them and
 * returns.
 */
#include "platform/wdserver/pid_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "component/watchdog/source/common/texts.h"
#include "ozu/fs/unique_fd.h"
#include "platform/wdserver/trace.h"

namespace wdserver {
namespace {

using namespace watchdog::texts;

// Content beyond this cannot be a process id with its line end.
constexpr std::size_t kMaxContent = 9;

// Reads errno, so it has to follow the failed call directly.
[[noreturn]] void ThrowErrno(std::string_view text, const std::string& path) {
    throw std::system_error(errno, std::system_category(), watchdog::Format(text, path));
}

// The file, open and locked for as long as it lives.
class LockedFile {
public:
    // Example: this process waits on inode 100 while the owner unlinks it. The lock is then
    // granted on a file no other server can find by name, so the loop opens the path again, which
    // with O_CREAT makes a new file. Without O_CREAT the loop ends with the file closed, which
    // IsOpen tells the caller.
    LockedFile(const std::string& path, ozu::ITracer* tracer, int flags) : m_path(path), m_tracer(tracer) {
        // A server that removed the file while this one waited for the lock leaves the lock on a file
        // without a name: then the name is opened again.
        while (Open(flags) && !IsStillNamed()) {
            m_file.Reset();
        }
    }
    ~LockedFile() {
        if (m_file.IsOpen()) {
            // An flock belongs to the open file description, so the explicit unlock frees it even
            // if a forked process still holds a copy of the descriptor.
            if (::flock(m_file.Get(), LOCK_UN) != 0) {
                Trace(m_tracer, ozu::eTraceError, PidFileUnlockFailed(), m_path);
            } else {
                Trace(m_tracer, ozu::eTraceDebug, PidFileUnlocked(), m_path);
            }
        }
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool IsOpen() const { return m_file.IsOpen(); }

private:
    // True with the file open and locked; false when it does not exist and is not to be made.
    bool Open(int flags) {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so no
        // other file is truncated through it.
        m_file.Reset(::open(m_path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!m_file.IsOpen()) {
            // With O_CREAT, ENOENT means that a directory of the path is missing, and that is an
            // error.
            if (errno == ENOENT && (flags & O_CREAT) == 0) {
                return false;
            }
            ThrowErrno(CannotOpenPidFile(), m_path);
        }
        Trace(m_tracer, ozu::eTraceDebug, PidFileOpened(), m_path);
        while (::flock(m_file.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_file.Reset();
                ThrowErrno(PidFileLockFailed(), m_path);
            }
        }
        Trace(m_tracer, ozu::eTraceDebug, PidFileLocked(), m_path);
        return true;
    }

    // Compares device and inode of the locked descriptor with those the path has now. A failed
    // lstat, as when the name is gone, counts as no longer named.
    bool IsStillNamed() const {
        struct stat locked {};
        struct stat named {};
        return ::fstat(m_file.Get(), &locked) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
               locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
    }

public:
    // The process id the file names, none for an empty file or content that is no id.
    std::optional<pid_t> ReadPid() {
        struct stat status {};
        if (::fstat(m_file.Get(), &status) != 0) {
            ThrowErrno(CannotReadPidFile(), m_path);
        }
        if (status.st_size == 0) {
            Trace(m_tracer, ozu::eTraceDebug, PidFileEmpty());
            return std::nullopt;
        }
        // The largest process id Linux gives, 4194304, takes 8 bytes with its line end.
        if (static_cast<std::size_t>(status.st_size) > kMaxContent) {
            Trace(m_tracer, ozu::eTraceWarning, UnexpectedPidFileSize(), status.st_size);
            return std::nullopt;
        }
        char content[kMaxContent] = {};
        const ssize_t length = ::pread(m_file.Get(), content, sizeof content, 0);
        if (length < 0) {
            ThrowErrno(CannotReadPidFile(), m_path);
        }
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(content, content + length, pid);
        const std::string_view rest(end, static_cast<std::size_t>(content + length - end));
        // "1234\n" gives 1234 and leaves "\n", which is accepted; "12ab" leaves "ab" and is
        // refused. Zero and negative numbers are refused too, since kill would take them for
        // process groups.
        if (error != std::errc() || pid <= 0 || rest.find_first_not_of(" \n") != std::string_view::npos) {
            Trace(m_tracer, ozu::eTraceWarning, WrongPidFileContent());
            return std::nullopt;
        }
        Trace(m_tracer, ozu::eTraceDebug, PidFileValue(), m_path, pid);
        return pid;
    }

    void WritePid(pid_t pid) {
        const std::string text = std::to_string(pid) + "\n";
        if (::ftruncate(m_file.Get(), 0) != 0) {
            ThrowErrno(CannotTruncatePidFile(), m_path);
        }
        if (::pwrite(m_file.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
            ThrowErrno(CannotWritePidFile(), m_path);
        }
    }

private:
    // A reference, so the caller's string must outlive this object.
    const std::string& m_path;
    ozu::ITracer* m_tracer;
    ozu::filesystem::UniqueFd m_file;
};

// The file /proc names as the executable of pid, without the mark of a deleted file.
std::optional<std::filesystem::path> ExecutableOf(pid_t pid, ozu::ITracer* tracer) {
    std::error_code error;
    std::string target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error) {
        Trace(tracer, ozu::eTraceWarning, ProcessAccessFailed(), pid, error.message());
        return std::nullopt;
    }
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel adds this mark once the file is unlinked, for example when an upgrade replaces it
    // under a running server; with the mark left on, the file names would not compare equal.
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
        target.resize(target.size() - kDeleted.size());
    }
    Trace(tracer, ozu::eTraceDebug, ProcessExecutablePath(), pid, target);
    return target;
}

}  // namespace

bool RunsWatchdogServer(pid_t pid, ozu::ITracer* tracer) {
    // Signal 0 only tests for existence. EPERM still means that the process is there, under
    // another user.
    if (::kill(pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    Trace(tracer, ozu::eTraceDebug, ProcessExists(), pid);
    const auto theirs = ExecutableOf(pid, tracer);
    const auto ours = ExecutableOf(::getpid(), tracer);
    if (!theirs || !ours) {
        return false;
    }
    struct stat theirStatus {};
    struct stat ourStatus {};
    const std::string theirLink = "/proc/" + std::to_string(pid) + "/exe";
    // stat follows the /proc link to the file being run, so the same executable is recognised
    // under whatever path it was started.
    if (::stat(theirLink.c_str(), &theirStatus) == 0 && ::stat("/proc/self/exe", &ourStatus) == 0 &&
        theirStatus.st_dev == ourStatus.st_dev && theirStatus.st_ino == ourStatus.st_ino) {
        return true;
    }
    return theirs->filename() == ours->filename();
}

PidFileClaim ClaimPidFile(const std::string& path, ozu::ITracer* tracer, pid_t& owner) {
    LockedFile file(path, tracer, O_RDWR | O_CREAT);
    const std::optional<pid_t> named = file.ReadPid();
    // The file can hold this process's own id when a server that was killed left it and the id was
    // given out again; that is no rival.
    if (named && *named != ::getpid() && RunsWatchdogServer(*named, tracer)) {
        Trace(tracer, ozu::eTraceWarning, SameApplicationExists(), *named);
        owner = *named;
        return PidFileClaim::Taken;
    }
    file.WritePid(::getpid());
    return PidFileClaim::Claimed;
}

void ReleasePidFile(const std::string& path, ozu::ITracer* tracer) {
    try {
        LockedFile file(path, tracer, O_RDWR);
        if (!file.IsOpen()) {
            return;
        }
        const std::optional<pid_t> named = file.ReadPid();
        // An empty optional also compares unequal, so a file without a readable id is left in
        // place.
        if (named != ::getpid()) {
            Trace(tracer, ozu::eTraceWarning, PidFileTaken());
            return;
        }
        // Removed while still locked, so that no other server can claim the name in between.
        if (::unlink(path.c_str()) == 0) {
            Trace(tracer, ozu::eTraceInfo, PidFileRemoved(), path);
        }
    } catch (const std::system_error& error) {
        Trace(tracer, ozu::eTraceError, "%1%", error.what());
    }
}

}  // namespace wdserver
