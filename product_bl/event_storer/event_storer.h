#pragma once

// qel::EventStorer: the event bus hands it every published event; it queues the event and returns, and
// its queue thread numbers the events, writes them to the events database in transactions of up to 63
// rows, keeps the table at the configured maximum by deleting the oldest rows and hands every event
// back to the bus, which delivers it. The same thread picks up the offline event files. It also
// switches the database file at run time and answers the event queries (event_storer_queries.cpp).
//
// Any thread may call OnMessageReceive, SetEventsStoragePath and the queries. Producers hold the queue
// lock only to append; the database lock (recursive) guards the connection, the path, the maximum and
// the counters, and is held by a query on the own database until its rows are read; the two are never
// held together. Requires the allocator, the tracer, the application settings provider and the bus's
// publisher for stored events in the locator.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/system/sync_event.h"
#include "ozu/system/thread.h"
#include "product_bl/app_settings/events_storage_settings.h"
#include "product_bl/event_storer/event_queries.h"
#include "product_bl/event_storer/event_row.h"
#include "product_bl/event_storer/events_database.h"
#include "product_bl/event_storer/listing_cursors.h"
#include "product_bl/event_storer/offline_events.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/settings/app_settings.h"

namespace qel {

class EventStorer : public ozu::object::Ifaces<INonRemoteEventReceiver, IEventStorer, IEventsStorageSettings>,
                    public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                    private ozu::NonCopyable {
public:
    using SqliteDb = qel::SqliteDb;
    using Sqlite3Callback = qel::Sqlite3Callback;

    static constexpr std::size_t kRowsPerTransaction = 63;
    // Rows kept in memory while the storage is full, for writing once there is space again; past this
    // many the oldest are dropped and counted.
    static constexpr std::size_t kMaxUnwrittenRows = 10000;
    // Events the queue keeps room for once a burst of them is written.
    static constexpr std::size_t kKeptQueueCapacity = 4 * kRowsPerTransaction;

    explicit EventStorer(ozu::IServiceLocator* locator);
    // Reads the offline events from `offlineEvents` in place of the product's directory.
    EventStorer(ozu::IServiceLocator* locator, OfflineEventsSource offlineEvents);
    ~EventStorer();

    // Reads the settings, opens the database and starts the queue thread.
    result_t FinalConstruct();
    // Stops accepting, lets the queue thread write everything accepted and closes the database.
    void FinalRelease();

    // sOk when queued; eCancelled (the event not taken) unless the storer is running.
    result_t OnMessageReceive(Event&& event) override;
    // sOk when the new file is in use, sFalse when it is the file in use already; a failure leaves the
    // old file in use.
    result_t SetEventsStoragePath(const NativePath& path) override;

    // Reads the maximum number of events again. Throws ozu::CheckResultFailedException without a
    // settings provider.
    result_t RefreshSettings();

    // Lets the database connection give back the pages its cache holds; the next write or query reads
    // them again. For a quiet moment of the service.
    void ReleaseCachedPages();

    // The event queries. A filter that fails CheckQueryFilter gives eInvalidArgument and a caller
    // without a role eAccessDenied, before any database is touched; a file that the caller may not
    // read, that is no regular file or no events database gives eFail like any other failure.
    result_t GetEventsListFromFile(const QueryFilter& filter, const NativePath& path,
                                   ozu::types::vector_t<Event>& events,
                                   const ozu::optional_t<UserCred>& userCred) const override;
    result_t GetOwnEventsList(const QueryFilter& filter, ozu::types::vector_t<Event>& events,
                              const ozu::optional_t<UserCred>& userCred) const override;
    result_t GetEventsCountFromFile(const QueryFilter& filter, const NativePath& path, std::uint32_t& count,
                                    const ozu::optional_t<UserCred>& userCred) const override;
    result_t GetOwnEventsCount(const QueryFilter& filter, std::uint32_t& count,
                               const ozu::optional_t<UserCred>& userCred) const override;
    result_t GetInterruptedTasks(ozu::types::vector_t<core::TaskInfo>& tasks,
                                 const std::time_t& moment) const override;
    result_t GetEventsFromCurrentSession(Event::IdType firstId, std::uint32_t count,
                                         ozu::types::vector_t<Event>& events) const override;

    // For the event queries; REQUIRES: the database lock. Runs the statements of query (opening the
    // database first); after a failure on a database that was open, reopens it and runs them once more,
    // calling beforeAttempt (when given) before each run.
    result_t Sqlite3DbExecUnsafe(const std::string& query, Sqlite3Callback callback, void* context,
                                 const std::function<void()>& beforeAttempt = {}) const;
    // Opens the database when it is closed; a damaged file is moved aside and a new one created in its
    // place. REQUIRES: the database lock.
    result_t InitializeDatabaseUnsafe() const;
    std::recursive_mutex& DatabaseMutex() const noexcept { return m_dbMutex; }

private:
    struct SqlFailure {
        int code = 0;
        std::string message;
        std::string query;
    };
    // One attempt of a command on the open database; false with the failure filled in.
    using DatabaseJob = std::function<bool(SqliteDb& db, SqlFailure& failure)>;

    // Runs the list (events) or count (count) statement of the filter on an open connection; sOk or
    // eFail, traced.
    result_t GetEventsList(const UserFilter& filter, sqlite3* db, ozu::types::vector_t<Event>& events) const;
    // GetEventsList, continued from the cursor's last row when the cursor stands right before the page
    // asked for; the cursor then stands after the page.
    result_t ContinueEventsList(const UserFilter& filter, sqlite3* db, ListingCursor& cursor,
                                ozu::types::vector_t<Event>& events) const;
    // Reads the page after the cursor's into the cursor, as ContinueEventsList would read it with the
    // same filter, on the cursor's own connection to a named file; nothing when it is none.
    void ReadAhead(const UserFilter& filter, ListingCursor& cursor) const noexcept;
    // Makes the cursor continue on the own database only while no row was removed from it (nor added
    // to a listing of the newest first) since it was made. REQUIRES: the database lock.
    void CheckOwnDatabaseCursorUnsafe(ListingCursor& cursor) const;
    result_t GetEventsCount(const UserFilter& filter, sqlite3* db, std::uint32_t& count) const;
    // The two kinds of query, for the list and the count alike.
    template <class Run>
    result_t QueryOwnDatabase(const char* failure, const char* expression, const Run& run) const;
    // With a cursor, the file is read through the cursor's connection while the file stands as it did
    // when that connection was made, and a new connection is left in the cursor. The cursor is taken
    // once the file is opened and checked, so that a read-ahead on it runs on meanwhile.
    template <class Run>
    result_t QueryFile(const NativePath& path, const ozu::optional_t<UserCred>& userCred, const char* failure,
                       const Run& run, const std::function<ListingCursor*()>& takeCursor = nullptr) const;
    // Traces the operation's signature, checks the filter, makes the caller's selection of it and runs
    // query on that; a refusal is traced, and nothing leaves as an exception (eFail).
    template <class Query>
    result_t Select(const char* signature, const QueryFilter& filter,
                    const ozu::optional_t<UserCred>& userCred, const Query& query) const;

    std::uint32_t EventQueueThread();
    void WriteEvents(std::vector<Event>& batch);
    // Writes the first `rows` rows in one transaction, after the rows kept while the storage was full,
    // and hands the events [first, last) to the bus.
    void WriteBatch(std::vector<Event>::iterator first, std::vector<Event>::iterator last, std::size_t rows);
    // One transaction of the rows with its trimming; SQLITE_OK or the library's code of the failure.
    // REQUIRES: the database lock.
    int WriteRowsUnsafe(std::span<const EventRow> rows);
    // Keeps rows that the full storage refused, dropping the oldest past kMaxUnwrittenRows.
    // REQUIRES: the database lock.
    void KeepUnwrittenUnsafe(std::span<const EventRow> rows);
    // Writes the kept rows, oldest first, while the storage takes them. REQUIRES: the database lock.
    void WriteUnwrittenUnsafe();
    // The number of oldest rows that the transaction of `rows` rows deletes; rows is reduced by it.
    // REQUIRES: the database lock.
    result_t FillDeleteOldEventsStatement(std::int32_t& rows, std::uint32_t& excess);
    // The current application settings; throws ozu::CheckResultFailedException with missingProvider when
    // the locator has no settings provider.
    result_t ReadAppSettings(const char* missingProvider, settings::AppSettings& appSettings) const;
    // REQUIRES: the database lock. `sqliteCode`, when given, receives the library's code of the last
    // failure (SQLITE_OK on success).
    result_t RunUnsafe(const DatabaseJob& job, int* sqliteCode = nullptr) const;
    // InitializeDatabaseUnsafe with the library's code of a failure.
    result_t OpenDatabaseUnsafe(int& sqliteCode) const;
    // Moves the damaged file aside and reports it; true when the path is free for a new file.
    bool MoveDamagedFileAsideUnsafe(int sqliteCode) const;

    mutable std::recursive_mutex m_queueMutex;
    mutable std::recursive_mutex m_dbMutex;
    Event::IdType m_nextEventId = -1;
    std::vector<Event> m_queue;
    ozu::Thread m_eventQueueThread;
    bool m_threadStarted = false;
    ozu::SyncEvent m_eventQueueEvent;
    std::atomic<bool> m_running{false};
    NativePath m_eventsStoragePath{settings::kDefaultEventsStoragePath.c_str()};
    std::uint64_t m_maxEventsNumber = 0;
    bool m_maxEventsNumberRead = false;  // no trimming before the maximum has been read
    // Follows the file, which any command may find damaged and create anew.
    mutable std::uint32_t m_eventsTotal = 0;
    mutable std::unique_ptr<SqliteDb> m_db;
    // Counts of the writes that remove rows (or put another file in place) and of those that add rows,
    // for the listing cursors of the own database; under the database lock.
    mutable std::uint64_t m_rowRemovals = 0;
    std::uint64_t m_rowAdditions = 0;
    mutable ListingCursors m_cursors;
    // Rows refused by the full storage, oldest first, and how many were dropped since it filled up;
    // queue thread only, under the database lock.
    std::deque<EventRow> m_unwritten;
    std::uint64_t m_droppedRows = 0;
    ozu::objptr_t<IPublisherForStoredEvents> m_eventPublisher;
    const OfflineEventsSource m_offlineEvents;
    std::vector<EventRow> m_rows;  // the rows of the transaction being built; queue thread only
};

}  // namespace qel
