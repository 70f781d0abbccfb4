#pragma once

// The events database file: the Events table with its columns and index, the connection to one file,
// its creation and upgrade, and the reading of the next event id and the row count. The storer is the
// only writer; the event queries read the same format. A SqliteDb is used by one thread at a time (the
// storer's database lock); the free functions keep no state of their own and may run on any thread.

#include <sqlite3.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "qel_common/events/event.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel {

// Columns of the Events table, in table order: EventId, EventType, Date, DangerLevel, Initiator, UserId,
// UserName, then one column per field name, named by it, in ascending order of its value.
class EventsTableColumns {
public:
    enum Fixed : std::size_t {
        EventId,
        EventType,
        Date,
        DangerLevel,
        Initiator,
        UserId,
        UserName,
        kFixedCount
    };
    static constexpr std::size_t kAdditionalCount = 145;
    static constexpr std::size_t kCount = kFixedCount + kAdditionalCount;
    using Set = std::bitset<kCount>;

    // Built from the field-name table on first use; any thread.
    static const EventsTableColumns& Get();

    std::string_view Name(std::size_t column) const noexcept { return m_names[column]; }
    // The column of a field name; nothing for a value that has no column.
    std::optional<std::size_t> ColumnOf(std::uint32_t additionalName) const noexcept;
    // ", FileName, ObjectName, ..., ServerAddress": every field column, each after a comma and a blank.
    const std::string& AdditionalColumnList() const noexcept { return m_additionalColumnList; }

private:
    EventsTableColumns();

    std::array<std::string_view, kCount> m_names{};
    std::array<std::int16_t, 256> m_columnOfName{};  // -1 where a field name has no column
    std::string m_additionalColumnList;
};

// AdditionalColumnList of the table, built once per process.
const std::string& AdditionalColumnList();

// The text of a single-quoted SQL literal: every single quote doubled. Texts are stored as they are;
// files of earlier versions, which doubled every double quote, are brought back to that when they are
// opened for writing (InitializeDatabase).
std::string EscapeSqlText(std::string_view text);

using Sqlite3Callback = int (*)(void* context, int columns, char** texts, char** names);

// A sqlite3_exec callback for a statement whose first column is a count: parses it as an unsigned
// decimal number into the std::uint32_t at context; -1 (which stops the statement) when it is not one.
int ReadCountCallback(void* context, int columns, char** texts, char** names);

// How long a connection waits for a lock held by another connection before a statement fails.
inline constexpr int kBusyTimeoutMilliseconds = 10000;

// One connection to an events database file with the prepared statements of the writer; finalizes
// them and closes the connection on destruction. One thread at a time.
class SqliteDb {
public:
    // Opens the file read-only, or read-write and created when missing, and sets the busy timeout.
    // Throws std::runtime_error with the library's message when the file cannot be opened.
    SqliteDb(bool readOnly, const NativePath& path);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    sqlite3* Handle() const noexcept { return m_handle; }

    enum class Fixed : std::size_t { Begin, Commit, DeleteOldest, kCount };
    // The prepared statement; null with the library's code in `code` when it cannot be prepared.
    sqlite3_stmt* Statement(Fixed which, int& code);
    // The prepared INSERT of the columns of the set (the Date column takes seconds), its values in
    // ascending column order.
    sqlite3_stmt* InsertStatement(const EventsTableColumns::Set& columns, int& code);

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalizer>;
    // Column sets seen by one connection are few; past this many the cache starts afresh.
    static constexpr std::size_t kMaxInsertStatements = 128;

    sqlite3_stmt* Prepare(const std::string& sql, StatementPtr& slot, int& code);

    sqlite3* m_handle = nullptr;
    std::array<StatementPtr, static_cast<std::size_t>(Fixed::kCount)> m_fixed;
    std::unordered_map<EventsTableColumns::Set, StatementPtr> m_inserts;
};

// The library's primary result code of a failure is one that makes the file unusable: it is damaged or
// not a database at all.
bool IsDamagedDatabaseCode(int code) noexcept;

// Opens or creates the file, creates or upgrades the table and the index and hands the connection to
// db (closing what it held). sOk; on failure db is untouched, the failure is traced and the result is
// eFail for a failed statement or the catch-all handler's code when the file cannot be opened. When
// sqliteCode is given it receives the library's primary code of the failure (SQLITE_CANTOPEN when
// the file could not be opened).
result_t InitializeDatabase(ozu::ITracer* tracer, const NativePath& path, std::unique_ptr<SqliteDb>& db,
                            int* sqliteCode = nullptr);

// The largest stored EventId + 1 and the number of rows; both 0 for an empty table and when a column
// cannot be read. eFail when the statement fails (the outputs are still written).
result_t GetLastEventId(ozu::ITracer* tracer, SqliteDb& db, Event::IdType& nextId, std::uint32_t& total);

}  // namespace qel
