/*
 * Opens or creates the SQLite file of events, brings its Events table up to the current columns
 * and supplies the writer's prepared statements. InitializeDatabase fixes the order: connect, set
 * the journal mode, create the table, add missing columns, build the index, restore old texts. The
 * index and the restoring name columns that an older file gains only in the step before them. The
 * field columns come from one table built from the field names, so creation, upgrade and INSERT
 * texts agree on them. The connection is handed out once the whole sequence has succeeded, and
 * GetLastEventId then tells where numbering continues.
 */
#include "product_bl/event_storer/events_database.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <locale>
#include <set>
#include <stdexcept>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/types/enum_names.h"

namespace qel {

namespace {

// A partial index: rows without a RuntimeTaskId take no room in it. The column is not one of the
// fixed ones, so the statement has to run after the upgrade has added it to an older file.
constexpr char kIndexStatement[] =
    "CREATE INDEX IF NOT EXISTS Events$RuntimeTaskId ON Events (RuntimeTaskId) WHERE RuntimeTaskId IS NOT "
    "NULL";

// Write-ahead logging lets readers of the file work while the storer writes; at this synchronous level a
// committed transaction survives a crash of the process and a power loss can lose only the latest
// transactions, never the consistency of the file.
constexpr const char* kConnectionSettings[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"};

// The field list starts with its own comma, so it follows UserName directly. IF NOT EXISTS leaves
// an older table as it is, with fewer columns, which is why InitializeDatabase compares the
// columns afterwards. The fixed names here must stay the same as kFixedNames.
const std::string& CreateTableStatement() {
    static const std::string statement =
        "CREATE TABLE IF NOT EXISTS Events (EventId INTEGER PRIMARY KEY, EventType INTEGER NOT NULL, "
        "Date DATETIME DEFAULT CURRENT_TIMESTAMP, DangerLevel INTEGER, Initiator INTEGER DEFAULT 2, "
        "UserId INTEGER, UserName" +
        AdditionalColumnList() + ")";
    return statement;
}

// Runs the statements of sql; on failure leaves the library's message in `message`.
int Exec(sqlite3* db, const std::string& sql, std::string& message, Sqlite3Callback callback = nullptr,
         void* context = nullptr) {
    // sqlite3_exec allocates this text and the caller frees it; freeing null does nothing. It can
    // be null on a failure, and then the connection's own message is used.
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), callback, context, &error);
    if (code != SQLITE_OK) {
        message = error != nullptr ? error : sqlite3_errmsg(db);
    }
    sqlite3_free(error);
    return code;
}

// Accepts a text only when the whole of it is a number that fits T. For a std::uint32_t "12"
// passes, while "", " 12", "12x" and 4294967296 fail. A null text, which is how SQLite passes
// NULL, fails too.
template <class T>
bool ParseDecimal(const char* text, T& out) noexcept {
    if (text == nullptr) {
        return false;
    }
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, out);
    return error == std::errc() && stop == end && stop != text;
}

// SQLite ignores the case of column names: a file holding "filename" would refuse a new column
// "FileName" as a duplicate, so an exact comparison would make the upgrade fail.
bool EqualIgnoringCase(std::string_view a, std::string_view b, const std::locale& locale) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) {
            return false;
        }
    }
    return true;
}

// A row of table_info carries the column's number first and its name second, hence index 1.
// Returning 0 lets sqlite3_exec go on to the next row.
int CollectColumnName(void* context, int columns, char** texts, char**) {
    if (columns > 1 && texts[1] != nullptr) {
        static_cast<std::set<std::string>*>(context)->insert(texts[1]);
    }
    return 0;
}

struct NextIdAndTotal {
    Event::IdType nextId = 0;
    std::uint32_t total = 0;
};

// The next id follows the largest id, not the count, because the oldest rows may have been
// deleted: ids 11 to 15 give nextId 16 and total 5. An empty table has a NULL maximum, which does
// not parse, so both values become 0.
int ReadNextIdAndTotal(void* context, int columns, char** texts, char**) {
    auto& out = *static_cast<NextIdAndTotal*>(context);
    Event::IdType largest = 0;
    std::uint32_t total = 0;
    if (columns >= 2 && ParseDecimal(texts[0], largest) && ParseDecimal(texts[1], total)) {
        out.nextId = largest + 1;
        out.total = total;
    } else {
        out = NextIdAndTotal{};
    }
    return 0;
}

// A statement of the upgrade that must succeed: traced at 800 before it runs; a failure is traced
// at the given level as its statement and the library's message.
class Upgrader {
public:
    Upgrader(ozu::ITracer* tracer, sqlite3* db) : m_tracer(tracer), m_db(db) {}

    // The result code stays in m_code until the next Run, so the caller can ask Code() right after
    // a failure.
    bool Run(const char* label, const std::string& statement, int failureLevel, bool statementInFailure) {
        OZU_TRACE(m_tracer, ozu::eTraceDebug, label << statement);
        std::string message;
        m_code = Exec(m_db, statement, message);
        if (m_code == SQLITE_OK) {
            return true;
        }
        if (statementInFailure) {
            OZU_TRACE(m_tracer, failureLevel, statement << ": SQL error: " << message);
        } else {
            OZU_TRACE(m_tracer, failureLevel, "SQL error: " << message);
        }
        return false;
    }
    // Without a type the column has none; an empty type still leaves the blank before it.
    bool AddColumn(std::string_view name, const char* type) {
        std::string statement = "ALTER TABLE Events ADD COLUMN ";
        statement.append(name);
        if (type != nullptr) {
            statement.append(" ").append(type);
        }
        return Run("Alter db statement: ", statement, ozu::eTraceDebug, false);
    }
    // SQLite keeps the primary code in the low byte of an extended one: 517 (a busy snapshot)
    // gives 5, SQLITE_BUSY.
    int Code() const noexcept { return m_code & 0xFF; }

private:
    ozu::ITracer* m_tracer;
    sqlite3* m_db;
    int m_code = SQLITE_OK;
};

// The version of the rows' text in PRAGMA user_version: files of earlier versions (0) hold every double
// quote of a text doubled, as their writer stored it.
constexpr int kTextAsIsVersion = 1;

// Brings the texts of a file written with doubled double quotes back to what they were, in one pass
// over the rows that hold a double quote, and marks the file; a new file is only marked.
bool UndoubleQuotes(Upgrader& upgrader, sqlite3* db, ozu::ITracer* tracer) {
    sqlite3_stmt* read = nullptr;
    int version = kTextAsIsVersion;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW) {
        version = sqlite3_column_int(read, 0);
    }
    sqlite3_finalize(read);
    if (version >= kTextAsIsVersion) {
        return true;
    }
    const auto& table = EventsTableColumns::Get();
    std::string assignments;
    std::string condition;
    // Starts at UserName because the columns before it hold numbers and the date.
    for (std::size_t column = EventsTableColumns::UserName; column < EventsTableColumns::kCount; ++column) {
        const std::string_view name = table.Name(column);
        const char* separator = assignments.empty() ? "" : ", ";
        // replace() goes from left to right and does not look again at what it has put in: a
        // stored ""a"" becomes "a", and four quotes in a row become two.
        assignments.append(separator)
            .append(name)
            .append(" = replace(")
            .append(name)
            .append(", '\"\"', '\"')");
        condition.append(condition.empty() ? "" : " OR ").append("instr(").append(name).append(", '\"') > 0");
    }
    OZU_TRACE(tracer, ozu::eTraceInfo,
              "Events database: texts stored with doubled double quotes are restored");
    // Texts and version mark change in one transaction, so an interrupted run leaves the old texts
    // with the old mark and the next opening repeats the whole step. If a statement in the middle
    // fails, sqlite3_exec stops there with the transaction still open, and the caller has to roll
    // it back.
    return upgrader.Run("Restore double quotes: ",
                        "BEGIN IMMEDIATE; UPDATE Events SET " + assignments + " WHERE " + condition +
                            "; PRAGMA user_version = " + std::to_string(kTextAsIsVersion) + "; COMMIT",
                        ozu::eTraceError, false);
}

}  // namespace

// ---- Columns --------------------------------------------------------------------------------------

EventsTableColumns::EventsTableColumns() {
    // The order must be that of the enum Fixed, whose values are used as indexes into m_names.
    static constexpr std::string_view kFixedNames[kFixedCount] = {
        "EventId", "EventType", "Date", "DangerLevel", "Initiator", "UserId", "UserName"};
    for (std::size_t i = 0; i < kFixedCount; ++i) {
        m_names[i] = kFixedNames[i];
    }
    m_columnOfName.fill(-1);
    // kAdditionalCount sizes the arrays and the bitset at compile time, so a field added to the
    // name table needs the constant changed too. Until then the first Get() throws here.
    const auto entries = types::GetEnumNameTables().Get(types::EnumId::AdditionalName).Entries();
    if (entries.size() != kAdditionalCount) {
        throw std::logic_error("The field-name table does not match the events table");
    }
    std::size_t column = kFixedCount;
    for (const auto& entry : entries) {
        // m_names keeps a view, not a copy, so the text behind entry.name has to outlive this
        // object.
        m_names[column] = entry.name;
        // The first field gets column 7 and the last 7 + 145 - 1 = 151. A field value of 256 or
        // more has no slot, and at() throws for it.
        m_columnOfName.at(entry.value) = static_cast<std::int16_t>(column);
        m_additionalColumnList.append(", ").append(entry.name);
        ++column;
    }
}

const EventsTableColumns& EventsTableColumns::Get() {
    static const EventsTableColumns columns;
    return columns;
}

// Checks the range before indexing, so a value of 256 or more gives nothing instead of reading
// past the array.
std::optional<std::size_t> EventsTableColumns::ColumnOf(std::uint32_t additionalName) const noexcept {
    if (additionalName >= m_columnOfName.size() || m_columnOfName[additionalName] < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(m_columnOfName[additionalName]);
}

const std::string& AdditionalColumnList() {
    return EventsTableColumns::Get().AdditionalColumnList();
}

// ---- Text literals --------------------------------------------------------------------------------

std::string EscapeSqlText(std::string_view text) {
    // The result is the inside of a literal; the caller adds the enclosing quotes. For example,
    // it's becomes it''s.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out.push_back(c);
        if (c == '\'') {
            out.push_back(c);
        }
    }
    return out;
}

int ReadCountCallback(void* context, int columns, char** texts, char**) {
    std::uint32_t count = 0;
    // On a failure the number at context keeps its value, and the -1 makes sqlite3_exec return
    // SQLITE_ABORT.
    if (columns < 1 || !ParseDecimal(texts[0], count)) {
        return -1;
    }
    *static_cast<std::uint32_t*>(context) = count;
    return 0;
}

// ---- Connection -----------------------------------------------------------------------------------

SqliteDb::SqliteDb(bool readOnly, const NativePath& path) {
    int flags = SQLITE_OPEN_READONLY;
    // A read-only connection uses the path just as given; the steps below replace it for the
    // writer.
    std::string opened(path.c_str(), path.size());
    if (!readOnly) {
        // The file that is written is reached through no link: its folder is opened the way of the
        // product's own files, and the file itself is not followed.
        ozu::types::string8_t folder = tools::GetParentPath(std::string_view(path.c_str(), path.size()));
        const ozu::filesystem::UniqueFd directory(
            tools::OpenProductDirectory(folder.empty() ? ozu::types::string8_t(".") : folder));
        if (!directory.IsOpen()) {
            // errno is saved first, because building the message may change it.
            const int error = errno;
            throw std::runtime_error(
                "cannot open the folder of the file: " +
                std::string(error == ELOOP ? "it is reached through a link" : std::strerror(error)));
        }
        // The database is opened at the folder the walk reached: the data tree's own links (the private
        // data leads into the installed version tree) are behind it, and SQLite refuses any link in the
        // name it is given.
        char folderPath[PATH_MAX];
        // The entry in /proc/self/fd is a link to the folder's real path, which holds no links
        // itself. readlink adds no terminating zero, so the returned length marks the end. If it
        // fails, the path stays as given and the no-follow flag below still applies.
        const std::string descriptorPath = "/proc/self/fd/" + std::to_string(directory.Get());
        const ssize_t length = ::readlink(descriptorPath.c_str(), folderPath, sizeof folderPath - 1);
        if (length > 0) {
            opened = std::string(folderPath, static_cast<std::size_t>(length)) + "/" +
                     tools::GetBaseName(opened).c_str();
        }
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    }
    const int code = sqlite3_open_v2(opened.c_str(), &m_handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and the message belongs to it, so
        // it is copied before the close. The destructor does not run for a constructor that
        // throws, hence the close here.
        std::runtime_error error(m_handle != nullptr ? sqlite3_errmsg(m_handle) : sqlite3_errstr(code));
        sqlite3_close_v2(m_handle);
        throw error;
    }
    sqlite3_busy_timeout(m_handle, kBusyTimeoutMilliseconds);
}

SqliteDb::~SqliteDb() {
    // Members are destroyed after this body, so the statements are finalized by hand first.
    // Otherwise sqlite3_close_v2 would put off the real close until the last of them had gone.
    m_inserts.clear();
    for (auto& statement : m_fixed) {
        statement.reset();
    }
    sqlite3_close_v2(m_handle);
}

sqlite3_stmt* SqliteDb::Prepare(const std::string& sql, StatementPtr& slot, int& code) {
    sqlite3_stmt* statement = nullptr;
    // The size counts the terminating zero, which spares SQLite a copy of the text. The persistent
    // flag tells it that the statement will be kept for long.
    code = sqlite3_prepare_v3(m_handle, sql.c_str(), static_cast<int>(sql.size() + 1),
                              SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    // The slot owns the statement and the caller only borrows it. A failed preparation leaves the
    // slot empty, so the next request tries again.
    slot.reset(statement);
    return code == SQLITE_OK ? statement : nullptr;
}

sqlite3_stmt* SqliteDb::Statement(Fixed which, int& code) {
    // The order must match the enum Fixed. BEGIN IMMEDIATE takes the write lock at once, so
    // waiting for another writer happens there and not at the first INSERT.
    static const std::string kTexts[] = {
        "BEGIN IMMEDIATE",
        "COMMIT",
        "DELETE FROM Events WHERE EventId IN ( SELECT EventId FROM Events ORDER BY EventId ASC LIMIT ?)",
    };
    auto& slot = m_fixed[static_cast<std::size_t>(which)];
    code = SQLITE_OK;
    return slot ? slot.get() : Prepare(kTexts[static_cast<std::size_t>(which)], slot, code);
}

sqlite3_stmt* SqliteDb::InsertStatement(const EventsTableColumns::Set& columns, int& code) {
    code = SQLITE_OK;
    if (const auto found = m_inserts.find(columns); found != m_inserts.end()) {
        return found->second.get();
    }
    // Clearing finalizes the cached statements, so a pointer from an earlier call is not to be
    // used after asking for another column set.
    if (m_inserts.size() >= kMaxInsertStatements) {
        m_inserts.clear();
    }
    const auto& table = EventsTableColumns::Get();
    std::string names;
    std::string values;
    // Names and parameters are added in the same pass, so parameter numbers follow column order.
    // EventId, Date and UserName give "(EventId, Date, UserName) VALUES (?, datetime(?,
    // 'unixepoch'), ?)" with parameters 1 to 3. An empty set makes SQL that SQLite rejects, and
    // the result is null.
    for (std::size_t column = 0; column < EventsTableColumns::kCount; ++column) {
        if (!columns.test(column)) {
            continue;
        }
        const char* separator = names.empty() ? "" : ", ";
        names.append(separator).append(table.Name(column));
        values.append(separator).append(column == EventsTableColumns::Date ? "datetime(?, 'unixepoch')"
                                                                           : "?");
    }
    StatementPtr slot;
    sqlite3_stmt* statement =
        Prepare("INSERT INTO Events (" + names + ") VALUES (" + values + ")", slot, code);
    if (statement != nullptr) {
        m_inserts.emplace(columns, std::move(slot));
    }
    return statement;
}

bool IsDamagedDatabaseCode(int code) noexcept {
    // Extended codes count as well: 267 has the low byte 11, SQLITE_CORRUPT.
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// ---- Creation and upgrade -------------------------------------------------------------------------

result_t InitializeDatabase(ozu::ITracer* tracer, const NativePath& path, std::unique_ptr<SqliteDb>& db,
                            int* sqliteCode) {
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    int ignoredCode = SQLITE_OK;
    // Lets the code below set the result without asking each time whether the caller wants it.
    int& code = sqliteCode != nullptr ? *sqliteCode : ignoredCode;
    code = SQLITE_OK;

    std::unique_ptr<SqliteDb> opened;
    try {
        opened = std::make_unique<SqliteDb>(false, path);
    } catch (...) {
        OZU_TRACE(tracer, ozu::eTraceError, "Error openning/creating events db: \"" << path << "\"");
        // The exception carries text but no SQLite code, so a single code stands for every reason
        // the opening failed.
        code = SQLITE_CANTOPEN;
        return ozu::ManageException(tracer, nullptr);
    }

    Upgrader upgrader(tracer, opened->Handle());
    // Fits failures of statements run through the upgrader; the table_info query bypasses it and
    // sets its code itself.
    const auto fail = [&]() {
        code = upgrader.Code();
        return ozu::eFail;
    };
    // WAL mode is recorded in the file, but the synchronous level belongs to the connection and
    // has to be set at each opening. The journal mode cannot be switched inside a transaction, so
    // this comes before any.
    for (const char* setting : kConnectionSettings) {
        if (!upgrader.Run("Connection setting: ", setting, ozu::eTraceError, true)) {
            return fail();
        }
    }
    if (!upgrader.Run("Create db query: ", CreateTableStatement(), ozu::eTraceError, true)) {
        return fail();
    }

    std::set<std::string> present;
    std::string message;
    if (const int failed =
            Exec(opened->Handle(), "PRAGMA table_info(Events)", message, &CollectColumnName, &present);
        failed != SQLITE_OK) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "SQL error: " << message);
        code = failed & 0xFF;
        return ozu::eFail;
    }
    // The upgrade has no step for these four, so they are dropped from the names compared below.
    for (const char* always : {"EventId", "EventType", "Date", "DangerLevel"}) {
        present.erase(always);
    }

    // The types repeat those of the CREATE TABLE statement. Rows that are already stored read 2 in
    // an added Initiator column, its default.
    static constexpr std::pair<std::string_view, const char*> kUpgradedColumns[] = {
        {"Initiator", "INTEGER DEFAULT 2"}, {"UserId", "INTEGER"}, {"UserName", ""}};
    for (const auto& [name, type] : kUpgradedColumns) {
        if (present.erase(std::string(name)) == 0 && !upgrader.AddColumn(name, type)) {
            return fail();
        }
    }

    const auto& table = EventsTableColumns::Get();
    const std::locale locale;
    for (std::size_t column = EventsTableColumns::kFixedCount; column < EventsTableColumns::kCount;
         ++column) {
        const std::string_view name = table.Name(column);
        bool found = false;
        for (const auto& existing : present) {
            if (EqualIgnoringCase(existing, name, locale)) {
                found = true;
                break;
            }
        }
        if (found) {
            OZU_TRACE(tracer, ozu::eTraceDebug, "Column " << name << " is already present");
        } else if (!upgrader.AddColumn(name, nullptr)) {
            return fail();
        }
    }

    if (!upgrader.Run("Create index statement: ", kIndexStatement, ozu::eTraceError, true)) {
        return fail();
    }
    if (!UndoubleQuotes(upgrader, opened->Handle(), tracer)) {
        // This goes past the upgrader, so fail() still reports the code of the statement that
        // failed. Its own result does not matter: when BEGIN was what failed, there is nothing to
        // roll back.
        Exec(opened->Handle(), "ROLLBACK", message);
        return fail();
    }
    // A connection that db held before is closed here and not earlier, so a failed upgrade leaves
    // the caller's connection in place.
    db = std::move(opened);
    return ozu::sOk;
}

result_t GetLastEventId(ozu::ITracer* tracer, SqliteDb& db, Event::IdType& nextId, std::uint32_t& total) {
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    NextIdAndTotal read;
    std::string message;
    const int code = Exec(db.Handle(), "SELECT MAX(EventId), COUNT(EventId) FROM Events;", message,
                          &ReadNextIdAndTotal, &read);
    // Written before the code is checked: after a failed statement without a row both are the
    // zeros that read started with.
    nextId = read.nextId;
    total = read.total;
    if (code != SQLITE_OK) {
        OZU_TRACE(tracer, ozu::eTraceWarning, "SQL error: " << message);
        return ozu::eFail;
    }
    OZU_TRACE(tracer, ozu::eTraceDebug, "Next event id: " << nextId << ", events stored: " << total);
    return ozu::sOk;
}

}  // namespace qel
