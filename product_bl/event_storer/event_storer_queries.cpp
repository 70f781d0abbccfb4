// The read side of the event storer: event lists and counts from the own database or a named file,
// narrowed by the caller's roles, and the task history of the previous and the current run.

#include <sys/stat.h>

#include <boost/format.hpp>

#include <array>
#include <exception>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "product_bl/event_storer/event_fetcher.h"
#include "product_bl/event_storer/event_storer.h"
#include "product_bl/event_storer/events_file.h"
#include "qel_common/tools/exception_text/exception_text.h"

namespace qel {

namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kInterruptedTasksCheck[] =
    "Sqlite3DbExecUnsafe(query, interrupted_tasks_callback, &tasksLocal)";
// The same for the queries of the service's own database, whichever statement the query runs.
constexpr char kQueryCheck[] = "run(m_db->Handle())";
// The literal is only text for the trace. GetOwnEventsList passes it although the lambda it runs
// calls ContinueEventsList, so a change to the call leaves the traced expression as it is.
constexpr char kEventsListCheck[] = "GetEventsList(userFilter, *m_db.get(), events)";
constexpr char kEventsCountCheck[] = "GetEventsCount(userFilter, *m_db.get(), count)";
constexpr char kSessionEventsCheck[] = "sqlite3_exec(query, EventFetcher::callback)";

// A read-ahead holds up to this many pages of a listing, with no more rows than this unless a page has.
constexpr std::uint64_t kPagesReadAhead = 4;
// The cap wins over the page count for middle-sized pages and gives way to a page that is larger
// by itself; ReadAheadLimit combines the two.
constexpr std::uint64_t kRowsReadAhead = 128;

// The rows past a page of limit rows that a read-ahead holds at most.
std::uint32_t ReadAheadLimit(std::uint32_t limit) {
    // A limit of 20 gives 80 rows, 50 gives 128 (200 is cut to the cap), and 200 stays 200, since
    // one whole page is held in any case. The product is taken in 64 bits, so a large limit cannot
    // wrap; the result is at most the larger of limit and 128 and so fits the 32 bits again.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(
        limit, std::min<std::uint64_t>(std::uint64_t{limit} * kPagesReadAhead, kRowsReadAhead)));
}

// Whether rows read ahead may be read on: the listing goes on past them and they are fewer than limit.
bool CanReadOn(const ListingCursor::Ahead& ahead, std::uint32_t limit) {
    // Fewer rows than ahead.limit mean that the statement ran out of rows, so there is nothing
    // past them to read. When a page of 50 has been taken from 128 rows, 78 rows with a limit of
    // 78 remain: that is full, below 128, and may be read on.
    return ahead.ran && ahead.events.size() == ahead.limit && ahead.events.size() < limit;
}

// The rows of a read-ahead, which ends at the row its caller waits for it.
struct StoppableFetch {
    EventFetcher fetcher;
    const ListingCursors& cursors;
    bool stopped = false;

    static int callback(void* context, int columns, char** texts, char** names) {
        auto& fetch = *static_cast<StoppableFetch*>(context);
        // The check runs before the row is fetched, so the events hold just the complete rows
        // handled so far. The flag lets ReadAhead tell this ending from a failure of the
        // statement, which it treats differently.
        if (fetch.cursors.ReadAheadWanted()) {
            fetch.stopped = true;
            return 1;
        }
        return EventFetcher::callback(&fetch.fetcher, columns, texts, names);
    }
};

// A failure inside a query operation ends it with eFail and a trace; nothing leaves the interface.
template <class Operation>
result_t Guarded(ozu::ITracer* tracer, const Operation& operation) noexcept {
    try {
        // The function is noexcept, so an exception that got past this try block would end the
        // process; that includes one thrown while a query text is built or a vector grows.
        return operation();
    } catch (...) {
        ozu::ManageException(tracer, "Event query failed: ");
        return ozu::eFail;
    }
}

// One row of the interrupted-tasks statement: TaskId, TaskName, TaskType, Initiator, UserId, UserName.
struct InterruptedTasks {
    ozu::ITracer* tracer;
    ozu::types::vector_t<core::TaskInfo>& tasks;
};

int interrupted_tasks_callback(void* context, int columns, char** texts, char** names) {
    auto& read = *static_cast<InterruptedTasks*>(context);
    try {
        // Reads a column that must have a value: a missing column or a NULL throws, which ends the
        // whole query through the handler below. TaskId and UserId may be NULL and are therefore
        // tested directly instead of through this lambda.
        const auto column = [&](int position) -> const char* {
            if (position >= columns) {
                throw std::out_of_range("Field " + std::to_string(position) + " out of range");
            }
            if (texts[position] == nullptr) {
                throw std::runtime_error(std::string("Empty ") + names[position] + " field");
            }
            return texts[position];
        };
        core::TaskInfo task;
        if (columns > 0 && texts[0] != nullptr) {
            task.taskId = static_cast<std::uint64_t>(std::stoi(texts[0]));
        }
        task.taskName = ozu::text::NativeToUtf16(column(1));
        task.taskType = ozu::text::NativeToUtf16(column(2));
        task.initiator = static_cast<types::Initiator::Type>(std::stoi(column(3)));
        // A task without a UserId keeps its user unset. Once there is a UserId, the name is
        // required too: a NULL name throws in column(5), and a name that is not strict UTF-8
        // throws here.
        if (columns > 4 && texts[4] != nullptr) {
            UserInfo user;
            if (!StrictUtf8ToUtf16(column(5), user.name)) {
                throw std::range_error("The user name is not UTF-8");
            }
            user.uid = static_cast<std::uint32_t>(std::stol(texts[4]));
            task.user = std::move(user);
        }
        // The task is added only after all its fields were converted, so a row that throws leaves
        // no half-filled entry.
        read.tasks.push_back(std::move(task));
        return 0;
    } catch (...) {
        OZU_TRACE(read.tracer, ozu::eTraceError,
                  "interrupted_tasks_callback: " << tools::CurrentExceptionText());
        // The exception must not travel through SQLite's C code, so it becomes a non-zero return,
        // which stops the statement. One unreadable row thus fails the whole reading instead of
        // being left out.
        return -1;
    }
}

// Makes the selection's statement and runs it on db with the row callback; sOk or eFail, traced.
template <class Make>
result_t RunSelection(ozu::ITracer* tracer, const Make& make, const UserFilter& filter, sqlite3* db,
                      Sqlite3Callback callback, void* context) {
    // Making the statement has its own handler so that such a failure is traced as one of building
    // the query; a failure of running it is traced below with the SQL text.
    QueryStatement statement;
    try {
        statement = make(filter);
    } catch (...) {
        ozu::ManageException(tracer, "Cannot make the events query: ");
        return ozu::eFail;
    }
    std::string message;
    if (!RunQueryStatement(tracer, db, statement, callback, context, message)) {
        OZU_TRACE(tracer, ozu::eTraceError, "SQL error: " << message << ": query: " << statement.sql);
        return ozu::eFail;
    }
    return ozu::sOk;
}

// The select list written for a positional format: every "%" doubled.
std::string FormatSafe(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The character is written first and a "%" then a second time: "a%b" becomes "a%%b", which
        // boost::format prints as "a%b" again. Left single, it would be read as the start of a
        // directive.
        out.push_back(c);
        if (c == '%') {
            out.push_back('%');
        }
    }
    return out;
}

}  // namespace

template <class Query>
result_t EventStorer::Select(const char* signature, const QueryFilter& filter,
                             const ozu::optional_t<UserCred>& userCred, const Query& query) const {
    // The order matters: the filter is checked first, then the caller's rights, and query runs
    // only when both pass, so a refused request reaches neither a database nor a cursor. The
    // signature comes from the public method, because __PRETTY_FUNCTION__ evaluated here would
    // name this template.
    return Guarded(GetTracer(), [&] {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, signature);
        if (const result_t checked = CheckQueryFilter(GetTracer(), filter); OZU_FAILED(checked)) {
            return checked;
        }
        UserFilter userFilter;
        if (const result_t result = OZU_TRACE_CHECK_RESULT(
                GetTracer(), MakeUserFilter(filter, userCred, userFilter), "Access denied");
            OZU_FAILED(result)) {
            return result;
        }
        return query(userFilter);
    });
}

result_t EventStorer::GetEventsList(const UserFilter& filter, sqlite3* db,
                                    ozu::types::vector_t<Event>& events) const {
    // Rows are collected apart and swapped in on success, so a statement that fails halfway leaves
    // the caller's events as they were; on success their earlier content is replaced, not added
    // to.
    ozu::types::vector_t<Event> local;
    EventFetcher fetcher(GetTracer(), local);
    const result_t result =
        RunSelection(GetTracer(), &MakeListStatement, filter, db, &EventFetcher::callback, &fetcher);
    if (OZU_SUCCEEDED(result)) {
        events.swap(local);
    }
    return result;
}

result_t EventStorer::ContinueEventsList(const UserFilter& filter, sqlite3* db, ListingCursor& cursor,
                                         ozu::types::vector_t<Event>& events) const {
    // A continued page is found by the id of the last row delivered instead of by skipping offset
    // rows. That works only for a listing ordered by event id; order 0 stands for the others,
    // which run the offset statement each time and leave the cursor without a position.
    const int order = EventIdOrder(*filter.filter);
    // Taking the read-ahead out of the cursor makes sure that it is used once at most: it is gone
    // on each return unless the rows left over are put back below.
    std::optional<ListingCursor::Ahead> ahead = std::exchange(cursor.ahead, std::nullopt);
    if (order == 0) {
        cursor.positioned = false;
        cursor.statement.reset();
        return GetEventsList(filter, db, events);
    }
    std::string key = ListingKey(filter);
    // After a page at offset 0 that gave 50 rows, nextOffset is 50, so a request at offset 50 with
    // the same key and order continues. One at 0 or 100 would get the wrong rows after lastId and
    // therefore starts anew by offset.
    const bool continued = cursor.positioned && cursor.order == order &&
                           cursor.nextOffset == filter.filter->offset && cursor.key == key;
    if (!continued) {
        cursor.positioned = false;
        cursor.statement.reset();
        const result_t result = GetEventsList(filter, db, events);
        // An empty first page has no last row to continue from, so the cursor stays without a
        // position and the next request runs by offset again.
        if (OZU_SUCCEEDED(result) && !events.empty()) {
            cursor.positioned = true;
            cursor.key = std::move(key);
            cursor.order = order;
            cursor.nextOffset = filter.filter->offset + static_cast<std::uint32_t>(events.size());
            cursor.lastId = events.back().id;
        }
        return result;
    }
    const QueryStatement statement = MakeContinuedListStatement(filter);
    std::string message;
    ozu::types::vector_t<Event> local;
    std::vector<std::size_t> pageBytes;  // of the rows that come from a read-ahead, and of those after them
    bool ran = false;
    // The limits are compared, not the rows held: a read-ahead that asked for enough but got fewer
    // rows reached the end of the listing, so its short page is complete and no statement is run.
    // With 128 rows ahead and a page of 50, 50 are delivered and 78 put back with a limit of 78.
    if (ahead && ahead->limit >= filter.filter->limit) {
        // The same statement ran ahead on the same connection, which nothing wrote to since: its rows
        // past lastId, as many as asked for. The rows past this page stay ahead for the next.
        ran = ahead->ran;
        message = std::move(ahead->message);
        local.swap(ahead->events);
        pageBytes.swap(ahead->bytes);
        if (local.size() > filter.filter->limit) {
            ListingCursor::Ahead rest;
            rest.ran = true;
            rest.limit = ahead->limit - filter.filter->limit;
            rest.events.reserve(local.size() - filter.filter->limit);
            for (auto event = local.begin() + filter.filter->limit; event != local.end(); ++event) {
                rest.events.push_back(std::move(*event));
            }
            local.erase(local.begin() + filter.filter->limit, local.end());
            rest.bytes.assign(
                pageBytes.begin() + std::min(pageBytes.size(), std::size_t{filter.filter->limit}),
                pageBytes.end());
            cursor.ahead = std::move(rest);
        }
        // The sizes now cover this page alone; those of the remaining rows went with them, so that
        // each page is measured against the size bound by its own rows.
        pageBytes.resize(std::min(pageBytes.size(), local.size()));
    } else {
        // Rows read ahead that begin the page, when the listing goes on past them, are its first rows.
        std::int64_t after = cursor.lastId;
        std::uint32_t wanted = filter.filter->limit;
        // With 28 full rows ahead and a page of 50, the page starts with the 28 and the statement
        // is asked for 22 rows past the last of them. The row count equals ahead->limit, which is
        // below the page's limit here, so wanted cannot drop to zero. Rows that do not qualify are
        // dropped and the whole page is read from lastId.
        if (ahead && ahead->ran && !ahead->events.empty() && ahead->events.size() == ahead->limit) {
            local.swap(ahead->events);
            pageBytes.swap(ahead->bytes);
            after = local.back().id;
            wanted -= static_cast<std::uint32_t>(local.size());
        }
        if (!cursor.statement) {
            cursor.statement.reset(PrepareQueryStatement(db, statement, message));
        }
        EventFetcher fetcher(GetTracer(), local);
        // The last row and the row count are handed over apart from the filter's values, so one
        // prepared statement serves successive pages of a file.
        const std::int64_t position[] = {after, wanted};
        // Sizes are collected only when rows from a read-ahead begin the page. A page read in one
        // run leaves pageBytes empty, and its sum of 0 passes the check below.
        ran = cursor.statement && RunPreparedQuery(GetTracer(), db, cursor.statement.get(), statement.values,
                                                   position, &EventFetcher::callback, &fetcher, message,
                                                   local.empty() ? nullptr : &pageBytes);
    }
    // A page taken in parts holds no more text than the page read at once could.
    if (ran && std::accumulate(pageBytes.begin(), pageBytes.end(), std::size_t{0}) > kMaxQueryResultBytes) {
        ran = false;
        message = TooLargeResultMessage();
    }
    // A statement stays prepared only along with a file's connection, which the cursor owns. The
    // own database's connection belongs to the storer, which can close or replace it once the lock
    // is released.
    if (!cursor.file) {
        cursor.statement.reset();
    }
    if (!ran) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "SQL error: " << message << ": query: " << statement.sql);
        // Without a position the next request starts by offset, and any rows put back as read
        // ahead are dropped there unused.
        cursor.positioned = false;
        return ozu::eFail;
    }
    // An empty page leaves the position where it is. In an oldest-first listing of the own
    // database, the same offset asked for again later then finds the rows added since behind
    // lastId.
    if (!local.empty()) {
        cursor.nextOffset += static_cast<std::uint32_t>(local.size());
        cursor.lastId = local.back().id;
    }
    events.swap(local);
    return ozu::sOk;
}

void EventStorer::ReadAhead(const UserFilter& filter, ListingCursor& cursor) const noexcept {
    try {
        // The own database is not read ahead: CheckOwnDatabaseCursorUnsafe clears file and db, so
        // its cursors stop here. What runs below needs no database lock, as it uses the cursor's
        // own connection.
        if (!cursor.positioned || !cursor.file || !cursor.db) {
            return;
        }
        const std::uint32_t limit = ReadAheadLimit(filter.filter->limit);
        if (cursor.ahead && !CanReadOn(*cursor.ahead, limit)) {
            return;
        }
        // The rows already read ahead are read on from the last of them.
        ListingCursor::Ahead ahead;
        // The rows leave the cursor while they are being extended. If the statement cannot be
        // prepared or something throws, they are lost, which costs only time: lastId has not
        // moved, so the next request reads them again.
        if (cursor.ahead) {
            ahead = std::move(*cursor.ahead);
            cursor.ahead.reset();
        }
        const std::size_t had = ahead.events.size();
        const std::int64_t after = had != 0 ? ahead.events.back().id : cursor.lastId;
        const QueryStatement statement = MakeContinuedListStatement(filter);
        sqlite3* const db = cursor.db->Handle();
        std::string message;
        if (!cursor.statement) {
            cursor.statement.reset(PrepareQueryStatement(db, statement, message));
        }
        if (!cursor.statement) {
            return;
        }
        StoppableFetch fetch{EventFetcher(GetTracer(), ahead.events), m_cursors};
        // With 78 rows held and a limit of 128, this asks for the 50 rows past the 78th; with none
        // held, for 128 rows past the last row delivered.
        const std::int64_t position[] = {after, static_cast<std::int64_t>(limit - had)};
        bool ran = false;
        {
            const StatementBudget budget(db, m_running, GetTracer());
            ran = RunPreparedQuery(GetTracer(), db, cursor.statement.get(), statement.values, position,
                                   &StoppableFetch::callback, &fetch, message, &ahead.bytes);
            // An interrupted run must not count as finished, whatever RunPreparedQuery returned:
            // its rows would be fewer than the limit, and the next page would take that for the
            // end of the listing.
            if (budget.Interrupted() != nullptr) {
                ran = false;
            }
        }
        // If the reading stops after 30 of 128 rows, the limit becomes 30, equal to the row count.
        // A page of 50 then takes the 30 and asks the statement for 20 more.
        if (fetch.stopped) {
            // Its caller waits: what was read stands, and the listing goes on past it.
            ahead.limit = static_cast<std::uint32_t>(ahead.events.size());
        } else if (ran) {
            // The limit asked for is stored even when fewer rows came, because the difference
            // marks the end: 10 rows with a limit of 128 answer the next page of 50 without
            // another statement.
            ahead.limit = limit;
        } else {
            // A statement stopped by its bounds here, or one that failed on rows past the next page, says
            // nothing of the request, which runs it anew from the rows read before.
            ahead.events.erase(ahead.events.begin() + static_cast<std::ptrdiff_t>(had), ahead.events.end());
            ahead.bytes.resize(had);
            if (had == 0) {
                return;
            }
            // The earlier rows were full when reading on began, as CanReadOn requires, so a limit
            // equal to their number states again that the listing goes on past them.
            ahead.limit = static_cast<std::uint32_t>(had);
        }
        ahead.ran = true;
        cursor.ahead = std::move(ahead);
    } catch (...) {
        ozu::ManageException(GetTracer(), "Cannot read the next page of events ahead: ");
        cursor.ahead.reset();
    }
}

void EventStorer::CheckOwnDatabaseCursorUnsafe(ListingCursor& cursor) const {
    // The next page must be the one that the offset statement would give. If rows 100 to 51 were
    // delivered newest first and row 101 is added, offset 50 now names row 51, not 50, so the
    // cursor may not continue. Oldest first, a new row comes behind the position and does no harm;
    // a removal shifts the offsets in either order.
    if (cursor.file || cursor.removals != m_rowRemovals ||
        (cursor.order < 0 && cursor.additions != m_rowAdditions)) {
        cursor.positioned = false;
    }
    // The statement goes before the connection on which it was prepared, which is released a few
    // lines below.
    cursor.statement.reset();
    cursor.ahead.reset();
    cursor.file.reset();
    cursor.db.reset();
    cursor.removals = m_rowRemovals;
    cursor.additions = m_rowAdditions;
}

result_t EventStorer::GetEventsCount(const UserFilter& filter, sqlite3* db, std::uint32_t& count) const {
    // The caller's count is written only after the statement has succeeded.
    std::uint32_t counted = 0;
    const result_t result =
        RunSelection(GetTracer(), &MakeCountStatement, filter, db, &ReadCountCallback, &counted);
    if (OZU_SUCCEEDED(result)) {
        count = counted;
    }
    return result;
}

template <class Run>
result_t EventStorer::QueryOwnDatabase(const char* failure, const char* expression, const Run& run) const {
    // The lock is held until run returns, since another thread could otherwise switch the database
    // file and close the connection under the running statement. Unlike Sqlite3DbExecUnsafe, this
    // path does not reopen the database and try again after a failure.
    std::lock_guard lock(m_dbMutex);
    if (!m_db) {
        if (const result_t opened =
                OZU_TRACE_CHECK_RESULT(GetTracer(), InitializeDatabaseUnsafe(), "Cannot open events DB.");
            OZU_FAILED(opened)) {
            return opened;
        }
    }
    result_t result = ozu::eFail;
    {
        const StatementBudget budget(m_db->Handle(), m_running, GetTracer());
        result = run(m_db->Handle());
    }
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), expression, result, failure);
    }
    return result;
}

template <class Run>
result_t EventStorer::QueryFile(const NativePath& path, const ozu::optional_t<UserCred>& userCred,
                                const char* failure, const Run& run,
                                const std::function<ListingCursor*()>& takeCursor) const {
    // The service's own database is read through its own connection, which sees what the writer holds
    // in its log and keeps the locks that a descriptor of the file, once closed, would give up; its log
    // and index files are no databases.
    std::optional<FileId> ownDatabase;
    // The files that exist are packed at the front and ownCount tells how many are valid; a log or
    // index file may be absent. They are compared by identity from stat, not by name, so a
    // symbolic link to the database is recognised as well.
    std::array<FileId, 3> ownFiles{};
    std::size_t ownCount = 0;
    {
        std::lock_guard lock(m_dbMutex);
        const std::string own = m_eventsStoragePath.c_str();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat status {};
            if (::stat((own + suffix).c_str(), &status) == 0) {
                ownFiles[ownCount++] = FileId::Of(status);
                if (*suffix == '\0') {
                    ownDatabase = FileId::Of(status);
                }
            }
        }
    }
    CallerFile file;
    std::string reason;
    const bool opened =
        OpenForCaller(path, userCred, std::span<const FileId>(ownFiles.data(), ownCount), file, reason);
    // A request that fails leaves its cursor behind all the same.
    ListingCursor* const cursor = takeCursor ? takeCursor() : nullptr;
    if (!opened) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Error openning events db: \"" << path << "\": " << reason);
        return ozu::eFail;
    }
    result_t result = ozu::eFail;
    // A file that was accepted but is not readable here is one of the service's own. The database
    // itself is answered through the storer's connection, the log and index files are refused.
    if (!file.Readable()) {
        if (ownDatabase && FileId::Of(file.Status()) == *ownDatabase) {
            result = QueryOwnDatabase(failure, kQueryCheck, [&](sqlite3* db) {
                if (cursor != nullptr) {
                    CheckOwnDatabaseCursorUnsafe(*cursor);
                }
                return run(db);
            });
        } else {
            OZU_TRACE(GetTracer(), ozu::eTraceError,
                      "Error openning events db: \""
                          << path << "\": the file belongs to the service's events database");
            return ozu::eFail;
        }
    } else {
        const FileState state = FileState::Of(file.Status());
        std::unique_ptr<FileSnapshotDb> db;
        // An unchanged file keeps its connection, and with it the prepared statement, the position
        // and the rows read ahead. Any change of its state makes a new connection and drops all of
        // these, as they describe the earlier content.
        if (cursor != nullptr && cursor->db && cursor->file == state) {
            db = std::move(cursor->db);
        } else {
            try {
                db = std::make_unique<FileSnapshotDb>(file);
            } catch (...) {
                OZU_TRACE(GetTracer(), ozu::eTraceError, "Error openning events db: \"" << path << "\"");
                ozu::ManageException(GetTracer(), nullptr);
                return ozu::eFail;
            }
            if (cursor != nullptr) {
                cursor->positioned = false;
                // The statement belongs to the cursor's old connection, which stays until the new
                // one is moved in after the run, so it is released first.
                cursor->statement.reset();
                cursor->ahead.reset();
                cursor->file = state;
            }
        }
        {
            const StatementBudget budget(db->Handle(), m_running, GetTracer());
            result = run(db->Handle());
        }
        // The connection goes back into the cursor after the budget on it has ended; the statement
        // that run may have left there was prepared on this connection and needs it.
        if (cursor != nullptr) {
            cursor->db = std::move(db);
        }
    }
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, failure << "\"" << path << "\"");
        return ozu::eFail;
    }
    return result;
}

result_t EventStorer::GetOwnEventsList(const QueryFilter& filter, ozu::types::vector_t<Event>& events,
                                       const ozu::optional_t<UserCred>& userCred) const {
    return Select(__PRETTY_FUNCTION__, filter, userCred, [&](const UserFilter& userFilter) {
        // The cursor is taken before the database lock is acquired and kept after it is released.
        // It is kept after a failure too: a failed listing has no position, and the row counts are
        // compared again before the next use.
        ListingCursor cursor = m_cursors.Take(userCred);
        const result_t result =
            QueryOwnDatabase("Cannot read events from db", kEventsListCheck, [&](sqlite3* db) {
                CheckOwnDatabaseCursorUnsafe(cursor);
                return ContinueEventsList(userFilter, db, cursor, events);
            });
        m_cursors.Keep(userCred, std::move(cursor));
        return result;
    });
}

result_t EventStorer::GetOwnEventsCount(const QueryFilter& filter, std::uint32_t& count,
                                        const ozu::optional_t<UserCred>& userCred) const {
    return Select(__PRETTY_FUNCTION__, filter, userCred, [&](const UserFilter& userFilter) {
        return QueryOwnDatabase("Cannot read events count from db", kEventsCountCheck,
                                [&](sqlite3* db) { return GetEventsCount(userFilter, db, count); });
    });
}

result_t EventStorer::GetEventsListFromFile(const QueryFilter& filter, const NativePath& path,
                                            ozu::types::vector_t<Event>& events,
                                            const ozu::optional_t<UserCred>& userCred) const {
    return Select(__PRETTY_FUNCTION__, filter, userCred, [&](const UserFilter& userFilter) {
        ListingCursor cursor;
        const result_t result = QueryFile(
            path, userCred, "Error getting events from db: ",
            [&](sqlite3* db) { return ContinueEventsList(userFilter, db, cursor, events); },
            [&] {
                cursor = m_cursors.Take(userCred);
                return &cursor;
            });
        // After a failure the cursor is not given back, so its connection ends with this call and
        // the caller's next request starts by offset.
        if (OZU_SUCCEEDED(result)) {
            // A full page is most likely followed by a request for the next: its rows are read while
            // this one goes to the caller.
            ListingCursors::ReadAhead next;
            // A short page is the last one, and a limit of 0 would make an empty page look full. A
            // cursor without a file reads the own database, which is not read ahead.
            if (cursor.file && events.size() == filter.limit && filter.limit != 0 &&
                (!cursor.ahead || CanReadOn(*cursor.ahead, ReadAheadLimit(filter.limit)))) {
                // UserFilter only points to the filter, and this function may run after the
                // request has returned, so the closure carries its own copies of the filter and
                // the restriction and makes a new UserFilter from them.
                next = [this, request = filter, restriction = userFilter.restriction](ListingCursor& kept) {
                    ReadAhead(UserFilter{&request, restriction}, kept);
                };
            }
            m_cursors.Keep(userCred, std::move(cursor), std::move(next));
        }
        return result;
    });
}

result_t EventStorer::GetEventsCountFromFile(const QueryFilter& filter, const NativePath& path,
                                             std::uint32_t& count,
                                             const ozu::optional_t<UserCred>& userCred) const {
    return Select(__PRETTY_FUNCTION__, filter, userCred, [&](const UserFilter& userFilter) {
        // No cursor is passed, so a count opens the file anew and leaves the caller's listing
        // cursor untouched.
        return QueryFile(path, userCred, "Error getting event count from db: ", [&](sqlite3* db) {
            return GetEventsCount(userFilter, db, count);
        });
    });
}

result_t EventStorer::GetInterruptedTasks(ozu::types::vector_t<core::TaskInfo>& tasks,
                                          const std::time_t& moment) const {
    return Guarded(GetTracer(), [&] {
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
        // The last run's start is the last ApplicationStarted before the moment; of the tasks started
        // since, each one's latest start counts, unless its run stopped before the moment.
        static constexpr char kTemplate[] =
            "SELECT TaskId, TaskName, TaskType, Initiator, UserId, UserName, max(EventId) as EventId FROM "
            "Events "
            "started WHERE EventType = %1% AND TaskState = '%2%' AND EventId >= (SELECT "
            "IFNULL(max(EventId),0) as "
            "EventId FROM Events appstarted WHERE EventType = %5% AND Date < %6%) AND Date < %6% GROUP BY "
            "TaskId "
            "HAVING NOT EXISTS (SELECT 1 FROM Events stopped WHERE EventType = %3% AND TaskState = '%4%' AND "
            "RuntimeTaskId = started.RuntimeTaskId AND EventId > started.EventId AND Date < %6%)";
        // SQLite turns the seconds into UTC text, 0 for example into 1970-01-01 00:00:00. The
        // comparisons with it are strict.
        const std::string momentText = "datetime(" + std::to_string(moment) + ", 'unixepoch')";
        // Say event 1 is ApplicationStarted, 2 and 3 start tasks A and B, and 4 stops A, all
        // before the moment. A's latest start, 2, has a later stop of the same RuntimeTaskId and
        // is left out; B is returned. SQLite takes the plain columns beside max(EventId) from the
        // row with that maximum. Without an ApplicationStarted, IFNULL gives 0 and the search
        // covers the whole table.
        const std::string query =
            (boost::format(kTemplate) % types::EventName::TaskStateChanged % types::TaskState::Started %
             types::EventName::TaskStateChanged % types::TaskState::Stopped %
             types::EventName::ApplicationStarted % momentText)
                .str();
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Prepared query:\n" << query);

        ozu::types::vector_t<core::TaskInfo> tasksLocal;
        InterruptedTasks read{GetTracer(), tasksLocal};
        result_t result = ozu::eFail;
        {
            std::lock_guard lock(m_dbMutex);
            // A second attempt reads every row again.
            result =
                Sqlite3DbExecUnsafe(query, &interrupted_tasks_callback, &read, [&] { tasksLocal.clear(); });
        }
        if (OZU_FAILED(result)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kInterruptedTasksCheck, result,
                                    "Cannot select from events DB");
            return result;
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Found " << tasksLocal.size() << " interrupted tasks");
        tasks.swap(tasksLocal);
        return ozu::sOk;
    });
}

result_t EventStorer::GetEventsFromCurrentSession(Event::IdType firstId, std::uint32_t count,
                                                  ozu::types::vector_t<Event>& events) const {
    return Guarded(GetTracer(), [&] {
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
        // The newest ApplicationStarted from firstId on, and the count - 1 newest other events but
        // ModuleDownloaded; an event found by both is listed once.
        static const std::string kTemplate = [] {
            // The select list becomes part of a format text, hence FormatSafe. With firstId 10,
            // count 3, events up to 20 and the newest ApplicationStarted at 12, the rows are 12,
            // 19 and 20. Were it 19, UNION would merge the two finds and only 19 and 20 would be
            // returned.
            const std::string select = FormatSafe(EventSelectList());
            return "SELECT * FROM (SELECT * FROM (" + select +
                   " FROM Events WHERE EventId >= %1% AND EventType = %2% ORDER BY EventId DESC LIMIT 1) "
                   "UNION "
                   "SELECT * FROM (" +
                   select +
                   " FROM Events WHERE EventId >= %1% AND EventType <> %3% ORDER BY EventId DESC LIMIT %4%)) "
                   "ORDER BY EventId";
        }();
        // The test keeps a count of 0 from wrapping to 4294967295; 0 and 1 alike then give just
        // the ApplicationStarted row, if there is one.
        const std::uint32_t others = count > 0 ? count - 1 : 0;
        const std::string query = (boost::format(kTemplate) % firstId % types::EventName::ApplicationStarted %
                                   types::EventName::ModuleDownloaded % others)
                                      .str();
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Executing query: " << query);

        ozu::types::vector_t<Event> local;
        const result_t result = QueryOwnDatabase(
            "Cannot read the events of the current session", kSessionEventsCheck, [&](sqlite3* db) {
                EventFetcher fetcher(GetTracer(), local);
                char* error = nullptr;
                const int code = sqlite3_exec(db, query.c_str(), &EventFetcher::callback, &fetcher, &error);
                // SQLite may fail without setting an error text, so the connection's message
                // stands in. The text is SQLite's own allocation and is released only after the
                // trace has used it; sqlite3_free accepts null.
                if (code != SQLITE_OK) {
                    OZU_TRACE(GetTracer(), ozu::eTraceError,
                              "SQL error " << (error != nullptr ? error : sqlite3_errmsg(db)));
                }
                sqlite3_free(error);
                return code == SQLITE_OK ? ozu::sOk : ozu::eFail;
            });
        if (OZU_FAILED(result)) {
            return result;
        }
        events.swap(local);
        return ozu::sOk;
    });
}

}  // namespace qel
