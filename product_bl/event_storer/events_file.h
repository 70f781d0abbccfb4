#pragma once

// An events database file that a caller names: opened as the caller's own user would open it, and read
// through a connection of its own that reads exactly that file and nothing beside it.
//
// Access is decided by the kernel, on a thread that takes the user's uid, primary group and
// supplementary groups for the one open: the path is resolved as that user (every directory on the
// way must let the user through), a link in its last component is not followed, only a regular file
// is taken, and it is opened for reading only when the user may read it. Nothing on the way blocks (a
// FIFO is refused without being opened) and nothing is created: the connection reads the file as it
// stands, without journal, log or lock files beside it. Any thread may call these.

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "ozu/containers/optional.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/trace/trace.h"
#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// A file by its device and inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;

    static FileId Of(const struct stat& status) noexcept { return {status.st_dev, status.st_ino}; }
    friend bool operator==(const FileId&, const FileId&) = default;
};

// A file as it stands: which file, its size and its modification time. A file whose state is unchanged
// is taken to hold what it held.
struct FileState {
    FileId id;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    static FileState Of(const struct stat& status) noexcept {
        return {FileId::Of(status), status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }
    friend bool operator==(const FileState&, const FileState&) = default;
};

// A file found for a caller. Unless Readable(), it was found but not opened for reading (see
// OpenForCaller).
class CallerFile {
public:
    const struct stat& Status() const noexcept { return m_status; }
    bool Readable() const noexcept { return m_readable.IsOpen(); }
    // The descriptor open for reading. REQUIRES: Readable().
    int Descriptor() const noexcept { return m_readable.Get(); }

private:
    friend bool OpenForCaller(const NativePath&, const ozu::optional_t<UserCred>&, std::span<const FileId>,
                              CallerFile&, std::string&);

    ozu::filesystem::UniqueFd m_path;      // the file itself, not opened for reading
    ozu::filesystem::UniqueFd m_readable;  // the same file open for reading
    struct stat m_status {};
};

// Finds the regular file at path for the caller (no credential: the service itself, which may read
// every file) and opens it for reading, unless it is one of keepClosed: such a file is only checked to
// be readable by the caller, never opened (closing a descriptor of a file would give up the locks that
// the process holds on it). false with the reason when the caller may not have it or it is no regular
// file.
bool OpenForCaller(const NativePath& path, const ozu::optional_t<UserCred>& userCred,
                   std::span<const FileId> keepClosed, CallerFile& file, std::string& reason);

// A read-only connection that reads a file open for reading and takes no locks: it sees the file as
// its main content stands (changes a writer holds in a write-ahead log are not read). The file is
// anybody's, so only its plain rows are read: its Events must be a table of stored columns (no view, no
// virtual table, no computed column), and a file with a trigger is refused, as is one whose schema
// would have code of its own run; no value longer than kMaxValueBytes is read, and the connection's
// memory stays within a small cache. Throws std::runtime_error, with the reason, when the connection
// cannot be made or the file is refused. One thread at a time.
class FileSnapshotDb {
public:
    static constexpr int kMaxValueBytes = 1 << 20;

    explicit FileSnapshotDb(const CallerFile& file);
    ~FileSnapshotDb();
    FileSnapshotDb(const FileSnapshotDb&) = delete;
    FileSnapshotDb& operator=(const FileSnapshotDb&) = delete;

    sqlite3* Handle() const noexcept { return m_handle; }

private:
    sqlite3* m_handle = nullptr;
};

// The bounds of the statements that a query runs on one connection, for as long as it lives: a
// statement is interrupted once it has run for kTimeLimit, once the caller the thread serves has gone
// (tools::CallerGone), or once `running` turns false (the service stops). Traces why it interrupted.
// REQUIRES: one at a time per connection, on the thread that runs the statements.
class StatementBudget {
public:
    static constexpr std::chrono::seconds kTimeLimit{10};

    StatementBudget(sqlite3* db, const std::atomic<bool>& running, ozu::ITracer* tracer) noexcept;
    ~StatementBudget();
    StatementBudget(const StatementBudget&) = delete;
    StatementBudget& operator=(const StatementBudget&) = delete;

    // Why the statement was interrupted; null when it was not.
    const char* Interrupted() const noexcept { return m_reason; }

private:
    static int Progress(void* budget) noexcept;

    sqlite3* const m_db;
    const std::atomic<bool>& m_running;
    ozu::ITracer* const m_tracer;
    const std::chrono::steady_clock::time_point m_deadline;
    const char* m_reason = nullptr;
};

}  // namespace qel
