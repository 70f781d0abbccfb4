/*
 * Opens an events file that a caller names, with that caller's rights, and lets SQLite read it
 * within limits. OpenForCaller finds the file on a thread that carries the user's credentials and
 * opens the very file it found for reading. FileSnapshotDb takes the resulting CallerFile and
 * makes SQLite read through its descriptor, by way of a small SQLite file system (VFS) registered
 * here, so the path is not looked up a second time. The connection is restricted and its schema
 * examined before anybody can query it. A StatementBudget, living beside the connection while
 * statements run, interrupts them when time is up or nobody waits for the answer.
 */
#include "product_bl/event_storer/events_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "qel_common/tools/caller_scope/caller_scope.h"

namespace qel {

namespace {

// ---- Opening as the caller's user ----------------------------------------------------------------

struct Credentials {
    // Zero is root, so the values are to be used only after CredentialsOf has returned true.
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// Takes the error as an argument because errno may change while the text is built.
std::string SystemText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// The user's primary group and every group the user database lists the user in.
bool CredentialsOf(uid_t uid, Credentials& credentials, std::string& reason) {
    // The strings of entry, pw_name among them, lie in this buffer, so it has to live until
    // getgrouplist has used the name.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // getpwuid_r returns its error instead of setting errno. A user that does not exist is no
    // error: it returns 0 and leaves found null.
    if (found == nullptr) {
        reason = error != 0 ? SystemText("Cannot look up the user", error)
                            : "The user " + std::to_string(uid) + " is unknown";
        return false;
    }
    // getgrouplist fails when the array is too small and stores the number it needs in count. With
    // 40 groups the first call, with room for 32, sets count to 40 and the second one fits.
    int count = 32;
    for (;;) {
        credentials.groups.resize(static_cast<std::size_t>(count));
        const int previous = count;
        if (::getgrouplist(entry.pw_name, entry.pw_gid, credentials.groups.data(), &count) >= 0) {
            credentials.groups.resize(static_cast<std::size_t>(count));
            break;
        }
        // Should count not have grown, doubling it makes sure that the next turn has more room and
        // the loop comes to an end.
        if (count <= previous) {
            count = previous * 2;
        }
    }
    credentials.uid = uid;
    credentials.gid = entry.pw_gid;
    return true;
}

// Runs job on a thread of its own that holds the user's credentials alone. The raw system calls
// change the calling thread only (the library's wrappers would change every thread of the process),
// and the thread ends with the job, so its credentials go with it.
template <class Job>
bool RunAsUser(const Credentials& credentials, Job&& job, std::string& reason) {
    // Both are written by the thread and read after join, which orders the accesses, so no lock is
    // needed.
    int error = 0;
    bool finished = false;
    std::thread thread([&]() noexcept {
        // The order matters: changing the groups and the group id needs privileges that are lost
        // once the user id changes. Real, effective and saved ids are all set, so the thread
        // cannot switch back to the former user.
        if (::syscall(SYS_setgroups, credentials.groups.size(), credentials.groups.data()) != 0 ||
            ::syscall(SYS_setresgid, credentials.gid, credentials.gid, credentials.gid) != 0 ||
            ::syscall(SYS_setresuid, credentials.uid, credentials.uid, credentials.uid) != 0) {
            error = errno;
            return;
        }
        // An exception that left the thread's function would end the process. It is held here
        // instead, and finished, still false, reports it.
        try {
            job();
            finished = true;
        } catch (...) {
        }
    });
    thread.join();
    if (error != 0) {
        reason = SystemText("Cannot take the caller's credentials", error);
        return false;
    }
    if (!finished) {
        reason = "Out of memory while opening the file";
        return false;
    }
    return true;
}

// ---- A connection over a descriptor ---------------------------------------------------------------

constexpr char kSnapshotVfs[] = "vorn-file-snapshot";
// Names have the form "descriptor:7". The prefix tells the functions below which names are theirs
// and which belong to the default file system.
constexpr std::string_view kDescriptorPrefix = "descriptor:";

// SQLite allocates the memory and knows it as a sqlite3_file, so base must stay the first member
// for the casts below to hold.
struct DescriptorFile {
    sqlite3_file base;
    int descriptor;
};

// Calls passed on must give the default file system itself as their first argument, not this one,
// because it looks there for its own data.
sqlite3_vfs* DefaultVfs(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// Closes the copy made in VfsOpen; the descriptor in the CallerFile stays open.
int FileClose(sqlite3_file* file) {
    ::close(reinterpret_cast<DescriptorFile*>(file)->descriptor);
    return SQLITE_OK;
}

// A copied descriptor shares its file position with the original. pread takes the offset as an
// argument and leaves that position alone, so the two do not disturb each other.
int FileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    const int descriptor = reinterpret_cast<DescriptorFile*>(file)->descriptor;
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t got =
            ::pread(descriptor, out + done, static_cast<std::size_t>(amount - done), offset + done);
        // A signal that arrives before any byte was read is no failure, so the same part is asked
        // for again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return SQLITE_IOERR_READ;
        }
        // SQLite requires the missing part to be filled with zeros when a read ends early. If 4096
        // bytes are asked for and 1000 are left, 3096 are zeroed and the short read is reported.
        if (got == 0) {
            std::memset(out + done, 0, static_cast<std::size_t>(amount - done));
            return SQLITE_IOERR_SHORT_READ;
        }
        done += static_cast<int>(got);
    }
    return SQLITE_OK;
}

// Together with the truncation below this refuses any change of the file, whatever statement asks
// for it.
int FileReadOnly(sqlite3_file*, const void*, int, sqlite3_int64) {
    return SQLITE_READONLY;
}

int FileTruncate(sqlite3_file*, sqlite3_int64) {
    return SQLITE_READONLY;
}

int FileSync(sqlite3_file*, int) {
    return SQLITE_OK;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    struct stat status {};
    if (::fstat(reinterpret_cast<DescriptorFile*>(file)->descriptor, &status) != 0) {
        return SQLITE_IOERR_FSTAT;
    }
    *size = status.st_size;
    return SQLITE_OK;
}

// Serves for locking and unlocking alike: no lock is taken, so there is none to release.
int FileLock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int FileCheckReservedLock(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}

// The answer SQLite expects for a control code that a file does not handle; it then goes on with
// its default behaviour.
int FileControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}

int FileSectorSize(sqlite3_file*) {
    return 4096;
}

// An immutable file: the library neither locks it nor looks for a journal or a log beside it.
int FileCharacteristics(sqlite3_file*) {
    return SQLITE_IOCAP_IMMUTABLE;
}

// Version 1 tells SQLite that the table ends before the shared-memory and mapping methods, so it
// does not call those, which stay null.
const sqlite3_io_methods* DescriptorMethods() {
    static const sqlite3_io_methods methods = [] {
        sqlite3_io_methods table{};
        table.iVersion = 1;
        table.xClose = FileClose;
        table.xRead = FileRead;
        table.xWrite = FileReadOnly;
        table.xTruncate = FileTruncate;
        table.xSync = FileSync;
        table.xFileSize = FileSize;
        table.xLock = FileLock;
        table.xUnlock = FileLock;
        table.xCheckReservedLock = FileCheckReservedLock;
        table.xFileControl = FileControl;
        table.xSectorSize = FileSectorSize;
        table.xDeviceCharacteristics = FileCharacteristics;
        return table;
    }();
    return &methods;
}

// SQLite passes a null name for a temporary file without a name, so null has to be told apart
// before it is read as text.
bool IsDescriptorName(const char* name) {
    return name != nullptr && std::string_view(name).starts_with(kDescriptorPrefix);
}

// The main database comes from the descriptor its name carries (a copy is kept); temporary files of
// sorts and the like are the default file system's.
int VfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (!IsDescriptorName(name)) {
        return DefaultVfs(vfs)->xOpen(DefaultVfs(vfs), name, file, flags, outFlags);
    }
    // SQLite calls xClose on a file whose methods are set, even when opening it failed. Clearing
    // them first keeps the error returns below from closing a descriptor that was never stored.
    file->pMethods = nullptr;
    const std::string_view number = std::string_view(name).substr(kDescriptorPrefix.size());
    int descriptor = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), descriptor);
    // The rest of the name must be a number to its last character: "descriptor:7" is taken, while
    // "descriptor:" and "descriptor:7-journal" are refused, as is any use other than as the main
    // database.
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || error != std::errc() || end != number.data() + number.size()) {
        return SQLITE_CANTOPEN;
    }
    // With a copy of its own the connection does not depend on how long the CallerFile lives. A
    // number that is no open descriptor fails here.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return SQLITE_CANTOPEN;
    }
    auto* opened = reinterpret_cast<DescriptorFile*>(file);
    opened->descriptor = copy;
    opened->base.pMethods = DescriptorMethods();
    if (outFlags != nullptr) {
        *outFlags = SQLITE_OPEN_READONLY;
    }
    return SQLITE_OK;
}

int VfsDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
    return IsDescriptorName(name) ? SQLITE_IOERR_DELETE
                                  : DefaultVfs(vfs)->xDelete(DefaultVfs(vfs), name, syncDirectory);
}

int VfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    if (IsDescriptorName(name)) {
        *result = 0;  // nothing lies beside the file
        return SQLITE_OK;
    }
    return DefaultVfs(vfs)->xAccess(DefaultVfs(vfs), name, flags, result);
}

// The name is kept as it is. The default file system would put the current directory before it,
// and it would no longer begin with the prefix that VfsOpen looks for. The size includes the
// terminating zero.
int VfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    const std::size_t length = std::strlen(name);
    if (length + 1 > static_cast<std::size_t>(size)) {
        return SQLITE_CANTOPEN;
    }
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

// This function and those after it have nothing to do with the database file, so the default file
// system answers them.
void* VfsDlOpen(sqlite3_vfs* vfs, const char* name) {
    return DefaultVfs(vfs)->xDlOpen(DefaultVfs(vfs), name);
}
void VfsDlError(sqlite3_vfs* vfs, int size, char* out) {
    DefaultVfs(vfs)->xDlError(DefaultVfs(vfs), size, out);
}
void (*VfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return DefaultVfs(vfs)->xDlSym(DefaultVfs(vfs), handle, symbol);
}
void VfsDlClose(sqlite3_vfs* vfs, void* handle) {
    DefaultVfs(vfs)->xDlClose(DefaultVfs(vfs), handle);
}
int VfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return DefaultVfs(vfs)->xRandomness(DefaultVfs(vfs), size, out);
}
int VfsSleep(sqlite3_vfs* vfs, int microseconds) {
    return DefaultVfs(vfs)->xSleep(DefaultVfs(vfs), microseconds);
}
int VfsCurrentTime(sqlite3_vfs* vfs, double* now) {
    return DefaultVfs(vfs)->xCurrentTime(DefaultVfs(vfs), now);
}
int VfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return DefaultVfs(vfs)->xGetLastError(DefaultVfs(vfs), size, out);
}

// Registered once, beside the default file system it passes everything but the main database to.
const char* SnapshotVfs() {
    // Runs once per process, also when several threads arrive together. The result is kept, so a
    // failed registration is not tried again.
    static const bool registered = [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (base == nullptr) {
            return false;
        }
        // SQLite keeps the pointer to this structure after the registration, so it must live as
        // long as the process.
        static sqlite3_vfs vfs{};
        vfs.iVersion = 1;
        // SQLite allocates this many bytes for a file before it is known who will open it, so the
        // size must do for a DescriptorFile and for a file of the default system.
        vfs.szOsFile = std::max(static_cast<int>(sizeof(DescriptorFile)), base->szOsFile);
        vfs.mxPathname = base->mxPathname;
        vfs.zName = kSnapshotVfs;
        vfs.pAppData = base;
        vfs.xOpen = VfsOpen;
        vfs.xDelete = VfsDelete;
        vfs.xAccess = VfsAccess;
        vfs.xFullPathname = VfsFullPathname;
        vfs.xDlOpen = VfsDlOpen;
        vfs.xDlError = VfsDlError;
        vfs.xDlSym = VfsDlSym;
        vfs.xDlClose = VfsDlClose;
        vfs.xRandomness = VfsRandomness;
        vfs.xSleep = VfsSleep;
        vfs.xCurrentTime = VfsCurrentTime;
        vfs.xGetLastError = VfsGetLastError;
        // The 0 keeps this from becoming the default file system; a connection uses it only by
        // naming it.
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? kSnapshotVfs : nullptr;
}

}  // namespace

// ---- CallerFile -----------------------------------------------------------------------------------

bool OpenForCaller(const NativePath& path, const ozu::optional_t<UserCred>& userCred,
                   std::span<const FileId> keepClosed, CallerFile& file, std::string& reason) {
    // Filled apart from the caller's object, so file changes only when everything has succeeded
    // and half-opened descriptors close by themselves.
    CallerFile found;
    // The path alone, resolved with the caller's rights; a FIFO or device is not opened by this.
    const auto open = [&] {
        found.m_path.Reset(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!found.m_path.IsOpen()) {
            reason = SystemText("Cannot open", errno);
            return;
        }
        if (::fstat(found.m_path.Get(), &found.m_status) != 0) {
            reason = SystemText("Cannot examine", errno);
            return;
        }
        // With O_PATH, O_NOFOLLOW does not fail on a link but opens the link itself, so its type
        // has to be checked. This concerns the last part of the path; links among the folders
        // before it are followed.
        if (S_ISLNK(found.m_status.st_mode)) {
            reason = "The path names a symbolic link";
            return;
        }
        if (!S_ISREG(found.m_status.st_mode)) {
            reason = "The path names no regular file";
            return;
        }
        // For a file in this list read access is tested but no readable descriptor is opened, and
        // the call still succeeds with the path descriptor alone. The empty name with
        // AT_EMPTY_PATH tests the file behind the descriptor, and AT_EACCESS uses the effective
        // ids, which are those the thread has taken on.
        if (std::find(keepClosed.begin(), keepClosed.end(), FileId::Of(found.m_status)) != keepClosed.end()) {
            if (::faccessat(found.m_path.Get(), "", R_OK, AT_EMPTY_PATH | AT_EACCESS) != 0) {
                reason = SystemText("Cannot read", errno);
            }
            return;
        }
        // The file found, opened anew for reading: checked for read access, never another file.
        const std::string self = "/proc/self/fd/" + std::to_string(found.m_path.Get());
        // Opening the /proc entry leads to the file behind the descriptor, even if its path names
        // another one by now. Permissions are checked again, this time for reading.
        found.m_readable.Reset(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!found.m_readable.IsOpen()) {
            reason = SystemText("Cannot read", errno);
        } else if (::fstat(found.m_readable.Get(), &opened) != 0 ||
                   !(FileId::Of(opened) == FileId::Of(found.m_status))) {
            reason = "The file changed while it was opened";
        }
    };

    // open returns nothing and reports through reason, so an empty text means success. That is why
    // it has to be cleared before the start and looked at after the end.
    reason.clear();
    // Without credentials, or for root, the file is opened on the current thread with the rights
    // the process has.
    if (!userCred || userCred->uid == 0) {
        open();
    } else {
        Credentials credentials;
        if (!CredentialsOf(userCred->uid, credentials, reason)) {
            return false;
        }
        // The constructor of std::thread throws when the system cannot start another thread; the
        // caller gets that as a reason, not as an exception.
        try {
            if (!RunAsUser(credentials, open, reason)) {
                return false;
            }
        } catch (const std::exception& error) {
            reason = std::string("Cannot start the opening thread: ") + error.what();
            return false;
        }
    }
    if (!reason.empty()) {
        return false;
    }
    file = std::move(found);
    return true;
}

// ---- FileSnapshotDb -------------------------------------------------------------------------------

namespace {

// What a connection to somebody's file may do: nothing that runs code the file brings, within small
// bounds of memory. Applied before the schema is read.
void Restrict(sqlite3* db) {
    int ignored = 0;
    for (const int setting : {SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                              SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION}) {
        sqlite3_db_config(db, setting, 0, &ignored);
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, FileSnapshotDb::kMaxValueBytes);
    // The SQL text may be 65536 bytes long. Zero attached databases makes ATTACH fail, so the
    // connection stays with this one file, and zero worker threads keeps a sort on the calling
    // thread.
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 0);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    // The page cache, and with it what a sort holds in memory before it spills to a file.
    sqlite3_exec(db, "PRAGMA cache_size = -2048; PRAGMA temp_store = FILE; PRAGMA mmap_size = 0", nullptr,
                 nullptr, nullptr);
}

// One row of a statement over the file's schema, as text ("" for NULL).
std::string ColumnText(sqlite3_stmt* statement, int column) {
    // The pointer is valid only until the statement's next step, so the text is copied at once.
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Why the file's schema is refused; empty when its Events is a plain table and it has no trigger.
std::string RefusedSchema(sqlite3* db) {
    // The query finds triggers of any name and whatever is called Events in any case, since SQLite
    // resolves table names without regard to case.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT type, name, sql FROM sqlite_schema WHERE type = 'trigger' OR "
                           "name = 'Events' COLLATE NOCASE",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return sqlite3_errmsg(db);
    }
    std::string refusal;
    int tables = 0;
    int code = SQLITE_OK;
    // Ends at the first refusal, at the last row or at an error; code tells the last two apart
    // after the loop.
    while (refusal.empty() && (code = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::string type = ColumnText(statement, 0);
        const std::string sql = ColumnText(statement, 2);
        if (type == "trigger") {
            refusal = "the file has a trigger (" + ColumnText(statement, 1) + ")";
        } else if (type != "table") {
            refusal = "its Events is a " + type + ", not a table";
        } else if (sql.size() >= 14 && sqlite3_strnicmp(sql.c_str(), "CREATE VIRTUAL", 14) == 0) {
            refusal = "its Events is a virtual table";
        } else {
            ++tables;
        }
    }
    // Read before the statement is finalized, while the connection's message still belongs to the
    // failed step.
    if (refusal.empty() && code != SQLITE_DONE) {
        refusal = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    if (!refusal.empty()) {
        return refusal;
    }
    // Exactly one entry has to remain, so that the name Events leads to one known table.
    if (tables != 1) {
        return "the file has no table Events";
    }
    // Hidden columns of a table are computed ones: their values are code, not stored rows.
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_xinfo('Events') WHERE hidden <> 0", -1,
                           &statement, nullptr) != SQLITE_OK) {
        return sqlite3_errmsg(db);
    }
    // One step is enough: a row names a hidden column and refuses the file, and SQLITE_DONE at
    // once means there is none.
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
        refusal = "its Events has a computed column (" + ColumnText(statement, 0) + ")";
    } else if (code != SQLITE_DONE) {
        refusal = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    return refusal;
}

}  // namespace

FileSnapshotDb::FileSnapshotDb(const CallerFile& file) {
    const char* vfs = SnapshotVfs();
    // A CallerFile opened for an entry of keepClosed has no readable descriptor and ends here.
    if (vfs == nullptr || !file.Readable()) {
        throw std::runtime_error("The file cannot be read");
    }
    const std::string name = std::string(kDescriptorPrefix) + std::to_string(file.Descriptor());
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use it at
    // the same time.
    const int code =
        sqlite3_open_v2(name.c_str(), &m_handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs);
    if (code != SQLITE_OK) {
        std::runtime_error error(m_handle != nullptr ? sqlite3_errmsg(m_handle) : sqlite3_errstr(code));
        sqlite3_close_v2(m_handle);
        throw error;
    }
    Restrict(m_handle);
    // Opening alone does not read the file, so one that is no database at all is also turned away
    // here. As the destructor does not run after a throw, the handle is closed first.
    if (const std::string refusal = RefusedSchema(m_handle); !refusal.empty()) {
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw std::runtime_error("The file is not read: " + refusal);
    }
}

FileSnapshotDb::~FileSnapshotDb() {
    sqlite3_close_v2(m_handle);
}

// ---- StatementBudget ------------------------------------------------------------------------------

namespace {

// Virtual machine steps between two looks at the clock and the caller.
constexpr int kProgressSteps = 4096;

}  // namespace

// The time limit counts from here and covers all statements run while the object lives. SQLite
// keeps the address of this object, so it must stay where it is and go before the connection does.
// A connection has one progress handler, and setting this one replaces any other.
StatementBudget::StatementBudget(sqlite3* db, const std::atomic<bool>& running, ozu::ITracer* tracer) noexcept
    : m_db(db),
      m_running(running),
      m_tracer(tracer),
      m_deadline(std::chrono::steady_clock::now() + kTimeLimit) {
    sqlite3_progress_handler(m_db, kProgressSteps, &StatementBudget::Progress, this);
}

StatementBudget::~StatementBudget() {
    // Removed first, because SQLite would otherwise call Progress on an object that no longer
    // exists.
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    if (m_reason != nullptr) {
        OZU_TRACE(m_tracer, ozu::eTraceWarning, "Events query interrupted: " << m_reason);
    }
}

int StatementBudget::Progress(void* budget) noexcept {
    auto& self = *static_cast<StatementBudget*>(budget);
    // The first reason stays, so further statements under the same budget are stopped at their
    // first look and the trace names the original cause.
    if (self.m_reason == nullptr) {
        if (!self.m_running.load(std::memory_order_relaxed)) {
            self.m_reason = "the service stops";
        } else if (tools::CallerGone()) {
            self.m_reason = "its caller has gone";
        } else if (std::chrono::steady_clock::now() >= self.m_deadline) {
            self.m_reason = "it ran for longer than the time a query may take";
        }
    }
    // A result other than 0 makes SQLite end the running statement with SQLITE_INTERRUPT.
    return self.m_reason != nullptr ? 1 : 0;
}

}  // namespace qel
