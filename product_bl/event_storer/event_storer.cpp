/*
 * Stores incoming events in an SQLite database from one worker thread and then publishes them.
 * OnMessageReceive queues an event; EventQueueThread swaps the queue out, WriteEvents gives ids
 * and builds rows, and WriteBatch writes them through WriteRowsUnsafe and RunUnsafe before
 * publishing. m_queueMutex covers the queue and the decision to stop. m_dbMutex covers the
 * connection, its path, the counters and the rows held back while the storage is full, and methods
 * ending in Unsafe expect it to be held. FinalConstruct opens the database and starts the thread;
 * FinalRelease lets the thread drain the queue before the database is closed.
 */
#include "product_bl/event_storer/event_storer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "ozu/exceptions/exceptions.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/fs/filesystem.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/tools/product_files/product_files.h"

namespace qel {

namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kInitializeCheck[] = "InitializeDatabaseUnsafe()";
constexpr char kUpperFolderCheck[] = "ozu::filesystem::IsExists(upperDirectory)";

// The longest pause between two idle rounds of the thread, and so between two looks for offline
// events and two retries of held-back rows when no event arrives.
constexpr std::uint32_t kIdleWaitMilliseconds = 1000;

// The path without its last component: "" for a bare name, "/" for a name in the root.
NativePath ParentPath(const NativePath& path) {
    const std::string_view text(path.c_str(), path.size());
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
        return NativePath();
    }
    // A slash at position 0 is itself the parent and must be kept; otherwise it is cut off, so
    // /var/lib/events.db gives /var/lib.
    return NativePath(path.c_str(), slash == 0 ? 1 : slash);
}

// The low byte of an extended SQLite code is its primary code: 778, a write error, gives 10 and is
// not taken for 13, SQLITE_FULL.
bool IsStorageFullCode(int code) noexcept {
    return (code & 0xFF) == SQLITE_FULL;
}

// What stands in the database's place that is no database file: a link, a folder, a FIFO, a device;
// null for a regular file or none.
const char* NotADatabaseFile(const NativePath& path) noexcept {
    struct stat entry {};
    // lstat looks at the link itself where stat would follow it. Any failure of the call, not only
    // a missing entry, gives null.
    if (::lstat(path.c_str(), &entry) != 0 || S_ISREG(entry.st_mode)) {
        return nullptr;
    }
    return S_ISLNK(entry.st_mode)   ? "it is a link"
           : S_ISDIR(entry.st_mode) ? "it is a folder"
                                    : "it is not a regular file";
}

// Compares the entries and not the spelling of the paths, so two names of one file match. If
// either entry cannot be read the answer is false.
bool IsSameFile(const NativePath& a, const NativePath& b) noexcept {
    struct stat first {};
    struct stat second {};
    return OZU_SUCCEEDED(ozu::filesystem::LStat(a.c_str(), &first)) &&
           OZU_SUCCEEDED(ozu::filesystem::LStat(b.c_str(), &second)) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino && first.st_size == second.st_size &&
           first.st_mtim.tv_sec == second.st_mtim.tv_sec;
}

// Steps one statement to its end and makes it ready for the next use.
bool StepToEnd(sqlite3* db, sqlite3_stmt* statement, int code, std::string_view what, int& failedCode,
               std::string& message, std::string& query) {
    // code carries the result of preparing and binding; when that failed the statement is not run
    // and the code is reported as it is.
    if (statement != nullptr && code == SQLITE_OK) {
        code = sqlite3_step(statement);
        // A returned row counts as success too: one step is made, and the reset ends the
        // statement.
        if (code == SQLITE_DONE || code == SQLITE_ROW) {
            sqlite3_reset(statement);
            return true;
        }
    }
    failedCode = code;
    // Copied at once, because later calls on the connection can replace the message. A statement
    // that could not be prepared has no SQL to show, so what stands in for it.
    message = sqlite3_errmsg(db);
    query = statement != nullptr ? sqlite3_sql(statement) : std::string(what);
    if (statement != nullptr) {
        sqlite3_reset(statement);
    }
    return false;
}

}  // namespace

EventStorer::EventStorer(ozu::IServiceLocator* locator) : EventStorer(locator, OfflineEventsSource{}) {}

// The rows are allocated once and reused for each transaction, which is why WriteEvents never
// fills more than kRowsPerTransaction of them before writing.
EventStorer::EventStorer(ozu::IServiceLocator* locator, OfflineEventsSource offlineEvents)
    : ObjectRootEx(locator), m_offlineEvents(std::move(offlineEvents)), m_rows(kRowsPerTransaction) {}

// Joins before the members that the thread uses are destroyed. The thread's loop ends on m_running
// being cleared, which FinalRelease does.
EventStorer::~EventStorer() {
    m_eventQueueThread.Join();
}

result_t EventStorer::FinalConstruct() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    settings::AppSettings appSettings;
    if (const result_t result = ReadAppSettings("Cannot get IAppSettingsProvider interface", appSettings);
        OZU_FAILED(result)) {
        return result;
    }
    {
        std::lock_guard lock(m_dbMutex);
        m_eventsStoragePath = appSettings.eventsStoragePath;
    }
    // Takes m_dbMutex itself, hence the call between the two locked blocks. Its result is not
    // checked: without a limit read, FillDeleteOldEventsStatement trims nothing.
    RefreshSettings();

    {
        std::lock_guard lock(m_dbMutex);
        if (const result_t result = OZU_TRACE_CHECK_RESULT(GetTracer(), InitializeDatabaseUnsafe());
            OZU_FAILED(result)) {
            return result;
        }
        result_t read = GetLastEventId(GetTracer(), *m_db, m_nextEventId, m_eventsTotal);
        // Counting reads every row of the table: that is where a damaged table shows.
        if (const int code = sqlite3_extended_errcode(m_db->Handle());
            OZU_FAILED(read) && IsDamagedDatabaseCode(code)) {
            m_db.reset();
            if (MoveDamagedFileAsideUnsafe(code) && OZU_SUCCEEDED(InitializeDatabaseUnsafe())) {
                // The new file has its own last id and count, so both are read again.
                read = GetLastEventId(GetTracer(), *m_db, m_nextEventId, m_eventsTotal);
            }
        }
        if (OZU_FAILED(read)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(),
                                    "GetLastEventId(GetTracer(), *m_db, m_nextEventId, m_eventsTotal)", read,
                                    "Error while getting next events Id value.");
            return read;
        }
    }
    if (const result_t result = OZU_TRACE_CHECK_RESULT(
            GetTracer(), ozu::GetInterface(GetServiceLocator(), m_eventPublisher.Ref()),
            "Cannot get service for OZU-interface 'IPublisherForStoredEvents'");
        OZU_FAILED(result)) {
        return result;
    }
    if (const result_t result = OZU_TRACE_CHECK_RESULT(GetTracer(), m_eventQueueEvent.Create(true));
        OZU_FAILED(result)) {
        return result;
    }
    // Set before the thread exists: the thread reads it in its first round and would end at once
    // if it found false and nothing to write.
    m_running.store(true);
    const result_t started =
        OZU_TRACE_CHECK_RESULT(GetTracer(), m_eventQueueThread.Create(&EventStorer::EventQueueThread, this));
    if (OZU_FAILED(started)) {
        m_running.store(false);
        return started;
    }
    m_threadStarted = true;
    return ozu::sOk;
}

void EventStorer::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    {
        // Under the queue lock, an event is either queued before the flag changes, and so seen by
        // the thread's last swap, or refused.
        std::lock_guard lock(m_queueMutex);
        m_running.store(false);
    }
    if (m_threadStarted) {
        // Cuts short an idle wait. The join must come before the publisher and the connection are
        // dropped, because the thread uses both until it ends.
        m_eventQueueEvent.Set();
        m_eventQueueThread.Join();
        m_threadStarted = false;
    }
    m_cursors.Stop();
    m_eventPublisher.reset();
    std::lock_guard lock(m_dbMutex);
    m_db.reset();
}

void EventStorer::ReleaseCachedPages() {
    std::lock_guard lock(m_dbMutex);
    // There may be no connection: RunUnsafe closes it after a failed command, and the next command
    // opens it again.
    if (m_db) {
        sqlite3_db_release_memory(m_db->Handle());
    }
}

result_t EventStorer::OnMessageReceive(Event&& event) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    bool accepted = false;
    {
        // The thread decides to end under this lock, so an event taken here is always written.
        std::lock_guard lock(m_queueMutex);
        if (m_running.load()) {
            m_queue.push_back(std::move(event));
            accepted = true;
        }
    }
    if (!accepted) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Product is stopping. Don't accept events.");
        return ozu::eCancelled;
    }
    // Signalled after the lock is released, so the woken thread does not have to wait for it.
    m_eventQueueEvent.Set();
    return ozu::sOk;
}

std::uint32_t EventStorer::EventQueueThread() {
    try {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "EventStorer: Event queue thread started");
        std::vector<Event> batch;
        for (;;) {
            bool stopping = false;
            {
                std::lock_guard lock(m_queueMutex);
                // batch is empty here, so the queue gets an empty vector that may still have its
                // capacity, and the lock is held only for the swap.
                m_queue.swap(batch);
                // Read under the same lock as the swap: once this is true no further event can
                // enter the queue, so an empty batch means that the queue is finished.
                stopping = !m_running.load();
            }
            // Offline events are loaded only when no live ones wait. This also happens while
            // stopping, so the thread ends only after a round in which both sources gave nothing.
            if (batch.empty()) {
                LoadOfflineEvents(GetTracer(), m_offlineEvents, batch);
            }
            if (batch.empty()) {
                // An idle moment: the rows that the full storage refused are offered again.
                std::unique_lock lock(m_dbMutex);
                if (!m_unwritten.empty()) {
                    WriteUnwrittenUnsafe();
                }
                if (stopping) {
                    // Rows still here have just failed their last retry, and nothing keeps them
                    // beyond this thread.
                    if (!m_unwritten.empty()) {
                        OZU_TRACE(GetTracer(), ozu::eTraceError,
                                  m_unwritten.size()
                                      << " events kept in memory while the events storage was full "
                                         "could not be written and are lost; "
                                      << m_droppedRows << " were dropped before");
                    }
                    break;
                }
                // Other users of the database must not be held up for the length of the wait.
                lock.unlock();
                m_eventQueueEvent.Wait(kIdleWaitMilliseconds);
                continue;
            }
            WriteEvents(batch);
            // The batch and the queue trade places: what a burst made them hold is not kept at rest.
            if (batch.capacity() > kKeptQueueCapacity) {
                batch = std::vector<Event>();
            } else {
                batch.clear();
            }
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "EventStorer: Event queue thread finished");
        return 0;
    } catch (...) {
        return static_cast<std::uint32_t>(ozu::ManageException(GetTracer(), nullptr));
    }
}

// Splits the batch into ranges holding at most kRowsPerTransaction stored events. Events of other
// types get no id and no row but stay in their range, so they are still published in order. With a
// limit of 2, the events stored, other, stored, stored become a range of three with 2 rows and a
// range of one with 1 row.
void EventStorer::WriteEvents(std::vector<Event>& batch) {
    auto start = batch.begin();
    std::size_t rows = 0;
    for (auto event = batch.begin(); event != batch.end(); ++event) {
        if (!IsStoredEventType(event->type)) {
            continue;
        }
        {
            // Locked for each event because SetEventsStoragePath can replace m_nextEventId in
            // between. An id is used up even if its row is never written, so gaps are possible.
            std::lock_guard lock(m_dbMutex);
            event->id = m_nextEventId++;
        }
        // Read before the event's own row is written, so that a new limit already applies to that
        // transaction.
        if (event->type == types::EventName::ApplicationSettingsChanged) {
            // A settings provider gone missing must not end the thread that every event passes.
            try {
                RefreshSettings();
            } catch (...) {
                ozu::ManageException(GetTracer(), nullptr);
            }
        }
        BuildEventRow(GetTracer(), *event, m_rows[rows]);
        if (++rows == kRowsPerTransaction) {
            WriteBatch(start, event + 1, rows);
            start = event + 1;
            rows = 0;
        }
    }
    // The rest may hold no stored event at all; rows is then 0 and WriteBatch only publishes.
    if (start != batch.end()) {
        WriteBatch(start, batch.end(), rows);
    }
}

void EventStorer::WriteBatch(std::vector<Event>::iterator first, std::vector<Event>::iterator last,
                             std::size_t rows) {
    if (rows != 0) {
        std::lock_guard lock(m_dbMutex);
        const std::span<const EventRow> batchRows(m_rows.data(), rows);
        // Held-back rows go first. The new ones join the end of the line and are written with them
        // if there is space again.
        if (!m_unwritten.empty()) {
            // Behind the rows kept before them, so that the table keeps the order of the ids.
            KeepUnwrittenUnsafe(batchRows);
            WriteUnwrittenUnsafe();
        } else if (IsStorageFullCode(WriteRowsUnsafe(batchRows))) {
            KeepUnwrittenUnsafe(batchRows);
        }
    }
    // Outside the lock, so that subscribers do not run while the database is held. Events are
    // published whatever became of their rows, and moved from, so the range is not usable
    // afterwards.
    for (auto event = first; event != last; ++event) {
        m_eventPublisher->PublishStoredEvent(std::move(*event));
    }
}

// Writes the rows and the trimming in one transaction and returns SQLITE_OK or the failing code.
// The caller has to look for a full storage, since only then are the rows worth keeping.
int EventStorer::WriteRowsUnsafe(std::span<const EventRow> rows) {
    auto counted = static_cast<std::int32_t>(rows.size());
    std::uint32_t excess = 0;
    FillDeleteOldEventsStatement(counted, excess);
    int failedCode = SQLITE_OK;
    // These count changes, not rows: a call adds one here whatever the number of rows, and moves
    // the counter before the outcome is known.
    ++m_rowAdditions;
    m_rowRemovals += excess != 0 ? 1 : 0;
    const result_t written = RunUnsafe(
        [&](SqliteDb& db, SqlFailure& failure) {
            sqlite3* handle = db.Handle();
            int code = SQLITE_OK;
            // Refers to code rather than copying it: the argument that prepares the statement sets
            // code first, and the body then sees the result.
            const auto step = [&](sqlite3_stmt* statement, std::string_view what) {
                return StepToEnd(handle, statement, code, what, failure.code, failure.message, failure.query);
            };
            if (!step(db.Statement(SqliteDb::Fixed::Begin, code), "BEGIN IMMEDIATE")) {
                return false;
            }
            for (const EventRow& row : rows) {
                // Rows that fill different columns need different statements; the set passed here
                // must be the one that BindEventRow walks.
                sqlite3_stmt* insert = db.InsertStatement(row.columns, code);
                if (insert != nullptr && code == SQLITE_OK) {
                    code = BindEventRow(insert, row);
                }
                if (!step(insert, "INSERT INTO Events")) {
                    return false;
                }
            }
            // Within the same transaction, so a failed DELETE also undoes the inserts.
            if (excess != 0) {
                sqlite3_stmt* trim = db.Statement(SqliteDb::Fixed::DeleteOldest, code);
                if (trim != nullptr && code == SQLITE_OK) {
                    code = sqlite3_bind_int64(trim, 1, excess);
                }
                if (!step(trim, "DELETE FROM Events")) {
                    return false;
                }
            }
            return step(db.Statement(SqliteDb::Fixed::Commit, code), "COMMIT");
        },
        &failedCode);
    if (OZU_FAILED(written)) {
        // Rows that the full storage refused are kept by the caller; any other failure loses them.
        if (!IsStorageFullCode(failedCode)) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Events database interaction error.");
        }
        counted = 0;
    }
    // counted can be negative when a lowered limit removes more rows than were added. The unsigned
    // addition wraps to the right result: 995 plus -495 gives 500.
    m_eventsTotal += static_cast<std::uint32_t>(counted);
    // Traced for failed transactions too, with the rows as they were attempted.
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, (TransactionText{rows, excess}));
    if (OZU_SUCCEEDED(written)) {
        return SQLITE_OK;
    }
    // A failure that left no SQLite code must still not look like success to the caller.
    return failedCode != SQLITE_OK ? failedCode : SQLITE_ERROR;
}

void EventStorer::KeepUnwrittenUnsafe(std::span<const EventRow> rows) {
    // True only for the first refusal of a full period, so the message appears once;
    // WriteUnwrittenUnsafe resets the count when the period ends.
    if (m_unwritten.empty() && m_droppedRows == 0) {
        OZU_TRACE(GetTracer(), ozu::eTraceError,
                  "The events storage is full: events are kept in memory, at most "
                      << kMaxUnwrittenRows << ", until they can be written");
    }
    // Copied, because m_rows is filled again with the next events.
    m_unwritten.insert(m_unwritten.end(), rows.begin(), rows.end());
    std::size_t dropped = 0;
    // The oldest rows give way. Were the limit 100, then 95 kept rows and 10 new ones would drop
    // 5.
    for (; m_unwritten.size() > kMaxUnwrittenRows; ++dropped) {
        m_unwritten.pop_front();
    }
    if (dropped != 0) {
        if (m_droppedRows == 0) {
            OZU_TRACE(GetTracer(), ozu::eTraceError,
                      "The events storage is still full: the oldest events kept in memory are dropped");
        }
        m_droppedRows += dropped;
    }
}

// Writes the held-back rows, oldest first, one transaction at a time. Callers make sure that there
// are some, since the closing trace is written even for an empty list.
void EventStorer::WriteUnwrittenUnsafe() {
    while (!m_unwritten.empty()) {
        const auto end = m_unwritten.begin() +
                         static_cast<std::ptrdiff_t>(std::min(m_unwritten.size(), kRowsPerTransaction));
        // A copy, because WriteRowsUnsafe needs the rows in one contiguous block. The originals
        // stay until the outcome is known, so a storage that is still full loses none of them.
        const std::vector<EventRow> rows(m_unwritten.begin(), end);
        if (IsStorageFullCode(WriteRowsUnsafe(rows))) {
            return;
        }
        // Written, or refused for another reason and lost like any failed transaction.
        m_unwritten.erase(m_unwritten.begin(), end);
    }
    OZU_TRACE(GetTracer(), ozu::eTraceError,
              "The events storage has space again: the events kept in memory are written, "
                  << m_droppedRows << " events were dropped while it was full");
    m_droppedRows = 0;
}

// Works out how many of the oldest rows must go, and turns rows into the net change of the table.
// With 995 events stored, 10 new and a limit of 1000, sum is 1005, excess 5 and rows becomes 5.
// With a limit of 500, excess is 505 and rows becomes -495.
result_t EventStorer::FillDeleteOldEventsStatement(std::int32_t& rows, std::uint32_t& excess) {
    excess = 0;
    const std::uint32_t sum = static_cast<std::uint32_t>(rows) + m_eventsTotal;
    if (m_maxEventsNumberRead && sum > m_maxEventsNumber) {
        excess = static_cast<std::uint32_t>(sum - m_maxEventsNumber);
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "events limit exceeded");
        rows -= static_cast<std::int32_t>(excess);
    }
    return ozu::sOk;
}

// Opens the database if needed and runs the job, at most twice. The job must therefore be
// repeatable from its start and report its failure through SqlFailure.
result_t EventStorer::RunUnsafe(const DatabaseJob& job, int* sqliteCode) const {
    int ignoredCode = SQLITE_OK;
    int& code = sqliteCode != nullptr ? *sqliteCode : ignoredCode;
    // Only a connection that was open already earns a retry, since it may have gone stale; a
    // failure on one just opened would likely repeat.
    bool retryAllowed = m_db != nullptr;
    for (;;) {
        if (const result_t opened = OpenDatabaseUnsafe(code); OZU_FAILED(opened)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kInitializeCheck, opened);
            return opened;
        }
        SqlFailure failure;
        if (job(*m_db, failure)) {
            code = SQLITE_OK;
            return ozu::sOk;
        }
        code = failure.code;
        // The system error belongs to the connection and must be read before the reset. A full
        // disk or quota can show as an I/O error: 778 with ENOSPC becomes SQLITE_FULL, so the rows
        // are kept instead of lost. The traces still show the original code.
        if (const int error = sqlite3_system_errno(m_db->Handle());
            (code & 0xFF) == SQLITE_IOERR && (error == ENOSPC || error == EDQUOT)) {
            code = SQLITE_FULL;
        }
        // Closing the connection also rolls back what the failed command began.
        m_db.reset();
        if (IsDamagedDatabaseCode(code)) {
            // The retry runs on a new file in its place.
            MoveDamagedFileAsideUnsafe(code);
        }
        if (IsStorageFullCode(code)) {
            // A reopened file is no less full; the caller keeps what it could not write.
            OZU_TRACE(
                GetTracer(), ozu::eTraceWarning,
                "SQL error: (" << failure.code << "):" << failure.message << "; query=" << failure.query);
            return ozu::eFail;
        }
        if (!retryAllowed) {
            OZU_TRACE(
                GetTracer(), ozu::eTraceError,
                "SQL error: (" << failure.code << "): " << failure.message << "; query=" << failure.query);
            return ozu::eFail;
        }
        OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                  "SQL error: (" << failure.code << "):" << failure.message << "; query=" << failure.query);
        retryAllowed = false;
    }
}

// beforeAttempt runs ahead of both attempts, so a caller can discard what the callback gathered
// from a first attempt that broke off halfway.
result_t EventStorer::Sqlite3DbExecUnsafe(const std::string& query, Sqlite3Callback callback, void* context,
                                          const std::function<void()>& beforeAttempt) const {
    return RunUnsafe([&](SqliteDb& db, SqlFailure& failure) {
        if (beforeAttempt) {
            beforeAttempt();
        }
        char* error = nullptr;
        failure.code = sqlite3_exec(db.Handle(), query.c_str(), callback, context, &error);
        if (failure.code == SQLITE_OK) {
            return true;
        }
        // SQLite may fail without giving a message, hence the second source. A message it does
        // give is owned here and must be released with sqlite3_free, which accepts null.
        failure.message = error != nullptr ? error : sqlite3_errmsg(db.Handle());
        failure.query = query;
        sqlite3_free(error);
        return false;
    });
}

result_t EventStorer::InitializeDatabaseUnsafe() const {
    int code = SQLITE_OK;
    return OpenDatabaseUnsafe(code);
}

// Makes sure that m_db is open and leaves the SQLite code of a failure in code. An existing
// connection is taken as it is, without a test.
result_t EventStorer::OpenDatabaseUnsafe(int& code) const {
    code = SQLITE_OK;
    if (m_db) {
        return ozu::sOk;
    }
    // A connection made anew may be to another file.
    ++m_rowRemovals;
    result_t result = InitializeDatabase(GetTracer(), m_eventsStoragePath, m_db, &code);
    if (OZU_SUCCEEDED(result)) {
        return result;
    }
    OZU_TRACE(GetTracer(), ozu::eTraceError,
              "Cannot open events database file: \"" << m_eventsStoragePath << "\". Error: 0x"
                                                     << ozu::detail::Hex
                                                     << static_cast<std::uint32_t>(result));
    // Only a file that the library finds damaged (or a link in its place) is put aside and made anew in
    // the same call; a busy, locked or full one is tried again later.
    if (IsDamagedDatabaseCode(code) || NotADatabaseFile(m_eventsStoragePath) != nullptr) {
        if (MoveDamagedFileAsideUnsafe(code)) {
            // Tried once more only if the place was freed; otherwise the first error is returned.
            result = InitializeDatabase(GetTracer(), m_eventsStoragePath, m_db, &code);
        }
    }
    return result;
}

bool EventStorer::MoveDamagedFileAsideUnsafe(int sqliteCode) const {
    const std::string path = m_eventsStoragePath.c_str();
    // Determined before the move, while the entry is still in place. This reason goes before the
    // SQLite text, which would not describe a link or a folder.
    const char* notAFile = NotADatabaseFile(m_eventsStoragePath);
    tools::DamagedFile damaged{
        path, notAFile != nullptr ? notAFile : sqlite3_errstr(sqliteCode), {}, tools::Recovery::Recreated};
    bool freed = true;
    if (const result_t moved = tools::MoveAside(path, damaged.movedTo); OZU_SUCCEEDED(moved)) {
        // The write-ahead log belongs to the damaged file; a new file must not pick it up.
        std::rename((path + "-wal").c_str(), (damaged.movedTo + "-wal").c_str());
        // The shared-memory file is only an index of the log, which SQLite builds anew.
        std::remove((path + "-shm").c_str());
        OZU_TRACE(GetTracer(), ozu::eTraceInfo,
                  "Events database file "
                      << path << " was considered corrupt and was deleted.\nBackup was saved into "
                      << damaged.movedTo);
    } else {
        OZU_TRACE(GetTracer(), ozu::eTraceError,
                  "Failed to save backup of " << path << ": " << ozu::ResultCodeToText(moved));
        OZU_TRACE(GetTracer(), ozu::eTraceInfo, "Unlinking " << path);
        // A file that is already gone leaves the place free as well. The result tells the caller
        // whether a new database can be made there.
        freed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
    }
    // A new file starts without rows. m_nextEventId is left alone, so ids continue where they
    // were.
    m_eventsTotal = 0;
    tools::ReportDamagedFile(GetTracer(), damaged, m_offlineEvents.directory);
    return freed;
}

// Prepares the new database completely before touching the members, so any failure leaves the
// current one in use. The lock is held throughout, and writing waits meanwhile.
result_t EventStorer::SetEventsStoragePath(const NativePath& path) {
    std::lock_guard lock(m_dbMutex);
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (IsSameFile(m_eventsStoragePath, path)) {
        return ozu::sFalse;
    }

    std::optional<NativePath> createdDirectory;
    NativePath directory = ParentPath(path);
    // An empty parent or the root itself needs no creating.
    if (directory.size() > 1) {
        std::optional<NativePath> topmostMissing;
        NativePath upperDirectory = directory;
        bool reachedRoot = false;
        // Climbs until a folder exists, remembering the last one that did not. For
        // /data/a/b/events.db with only /data present, it ends at /data with topmostMissing at
        // /data/a.
        for (;;) {
            const result_t exists = ozu::filesystem::IsExists(upperDirectory.c_str());
            if (exists != ozu::eFileNotFound && exists != ozu::ePathNotFound) {
                if (OZU_FAILED(exists)) {
                    OZU_TRACE_FAILED_RESULT(GetTracer(), kUpperFolderCheck, exists);
                    return exists;
                }
                break;
            }
            topmostMissing = upperDirectory;
            upperDirectory = ParentPath(upperDirectory);
            if (upperDirectory.size() <= 1) {
                // Not even the first component exists: no folder is created, and the path is tried
                // as it stands.
                reachedRoot = true;
                break;
            }
        }
        if (!reachedRoot) {
            if (const result_t result =
                    OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::filesystem::IsDirectory(upperDirectory.c_str()));
                OZU_FAILED(result)) {
                return result;
            }
            if (const result_t result = OZU_TRACE_CHECK_RESULT(
                    GetTracer(), ozu::filesystem::CreateDirectoryRecursively(directory));
                OZU_FAILED(result)) {
                return result;
            }
            // Removing the topmost new folder takes the ones below with it. It stays empty if
            // every folder existed, so a failure later on removes nothing that was there before.
            createdDirectory = topmostMissing;
        }
    }
    const auto removeCreated = [&]() {
        if (createdDirectory) {
            ozu::filesystem::RemoveDirectoryRecursively(*createdDirectory);
        }
    };

    std::unique_ptr<SqliteDb> db;
    if (const result_t result =
            OZU_TRACE_CHECK_RESULT(GetTracer(), InitializeDatabase(GetTracer(), path, db));
        OZU_FAILED(result)) {
        removeCreated();
        return result;
    }
    Event::IdType nextId = 0;
    std::uint32_t total = 0;
    if (const result_t result =
            OZU_TRACE_CHECK_RESULT(GetTracer(), GetLastEventId(GetTracer(), *db, nextId, total),
                                   "Error while getting next events Id value.");
        OZU_FAILED(result)) {
        // The connection has to be closed before the folder holding its file is removed.
        db.reset();
        removeCreated();
        return result;
    }
    m_eventsStoragePath = path;
    m_nextEventId = nextId;
    m_eventsTotal = total;
    // Replacing the pointer closes the connection to the former file.
    m_db = std::move(db);
    // The rows now come from another file, which counts as a removal just as in
    // OpenDatabaseUnsafe.
    ++m_rowRemovals;
    return ozu::sOk;
}

result_t EventStorer::RefreshSettings() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    settings::AppSettings appSettings;
    if (const result_t result =
            ReadAppSettings("Cannot get INonRemoteAppSettingsProvider interface", appSettings);
        OZU_FAILED(result)) {
        return result;
    }
    // Taken only after the settings are read, so the provider is not called with the database
    // locked. A changed limit takes effect with the next transaction; nothing is trimmed here.
    std::lock_guard lock(m_dbMutex);
    m_maxEventsNumber = appSettings.maxEventsNumber;
    m_maxEventsNumberRead = true;
    return ozu::sOk;
}

// Fails in two ways that callers must expect: a missing provider throws, while a provider that
// cannot deliver the settings gives a failed result.
result_t EventStorer::ReadAppSettings(const char* missingProvider, settings::AppSettings& appSettings) const {
    ozu::objptr_t<INonRemoteAppSettingsProvider> provider;
    if (const result_t result = ozu::GetInterface(GetServiceLocator(), provider.Ref()); OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result) << missingProvider;
    }
    return OZU_TRACE_CHECK_RESULT(GetTracer(), provider->GetShadowedAppSettings(appSettings),
                                  "Cannot get app settings");
}

}  // namespace qel
