/*
 * Turns a caller's query filter into SQL over the Events table and runs it through SQLite. A
 * filter passes CheckQueryFilter first, then MakeUserFilter pairs it with the caller's narrowing,
 * and the statement makers build text and values together from that pair. The makers unwrap
 * lookups that the check has already proved to succeed, so an unchecked filter must not reach
 * them. Names and keywords are copied from fixed tables, while condition values travel apart from
 * the text and are bound in the order of their question marks. The run functions bind, step and
 * hand the rows to a callback under a limit on text bytes.
 */
#include "product_bl/event_storer/event_queries.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/variant/variant.h"
#include "product_bl/event_demultiplexer/owner_restricted_types.h"
#include "product_bl/event_storer/event_fetcher.h"

namespace qel {

namespace {

using Columns = EventsTableColumns;
using ozu::types::string16_t;
using ozu::types::VariantType;

// Upper case throughout, because FindWord compares these words with the upper-cased input. The
// word found here, not the caller's text, goes into the SQL.
constexpr std::string_view kOperators[] = {"=", "==", "!=", "<>", "<", "<=", ">", ">=", "LIKE", "GLOB"};
constexpr std::string_view kDirections[] = {"ASC", "DESC"};

// The text in ASCII upper case; nothing when it holds a unit outside ASCII.
std::optional<std::string> UpperAscii(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char16_t unit : text) {
        // A zero unit is refused as well, so a name with an embedded NUL matches nothing.
        if (unit == 0 || unit >= 0x80) {
            return std::nullopt;
        }
        const char c = static_cast<char>(unit);
        // Folds by arithmetic, independent of the locale: 'd' (0x64) becomes 0x64 - 0x61 + 0x41 =
        // 0x44, 'D'.
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

// The column the name means to SQLite (ASCII letters in any case), as its index in the table.
std::optional<std::size_t> FindColumn(std::u16string_view name) {
    // Built by the first call under the language's guard for static locals and only read
    // afterwards, so concurrent callers need no lock. The keys are upper case to match what
    // UpperAscii returns.
    static const std::unordered_map<std::string, std::size_t> columns = [] {
        std::unordered_map<std::string, std::size_t> map;
        const auto& table = Columns::Get();
        for (std::size_t column = 0; column < Columns::kCount; ++column) {
            std::string upper(table.Name(column));
            std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
                return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            });
            map.emplace(std::move(upper), column);
        }
        return map;
    }();
    const auto upper = UpperAscii(name);
    if (!upper) {
        return std::nullopt;
    }
    const auto found = columns.find(*upper);
    return found == columns.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

// The canonical spelling of text among words (compared in any letter case), or nothing.
template <std::size_t N>
std::optional<std::string_view> FindWord(const std::string_view (&words)[N], std::u16string_view text) {
    const auto upper = UpperAscii(text);
    if (!upper) {
        return std::nullopt;
    }
    // Whole words are compared, so "<" does not match the start of "<=". The view returned points
    // into the static table and outlives the caller's text.
    for (const std::string_view word : words) {
        if (*upper == word) {
            return word;
        }
    }
    return std::nullopt;
}

// The value types that a condition may carry. CheckQueryFilter refuses the others before the
// statement makers call VariantToString on them.
bool HasTextForm(std::uint32_t type) noexcept {
    switch (type) {
        case VariantType::Bool:
        case VariantType::Int32:
        case VariantType::Int64:
        case VariantType::UInt32:
        case VariantType::UInt64:
        case VariantType::DateTime:
        case VariantType::String8:
        case VariantType::String16:
            return true;
        default:
            return false;
    }
}

bool IsBlank(char16_t unit) noexcept {
    return unit == u' ' || unit == u'\t';
}

// The ordering as SQL text: the column, then " ASC" or " DESC" when one is given.
std::optional<std::string> OrderingText(std::u16string_view orderBy) {
    // An ordering is always produced, so that LIMIT and OFFSET cut pages from a defined sequence;
    // an empty request orders by the event id.
    if (orderBy.empty()) {
        return std::string(Columns::Get().Name(Columns::EventId));
    }
    // Without a blank this is the full length, which leaves rest empty below. For "date  desc" it
    // is 4: the column is looked up as "date" and rest is "  desc". A leading blank makes the name
    // empty, and the lookup then fails.
    const std::size_t blank = std::find_if(orderBy.begin(), orderBy.end(), IsBlank) - orderBy.begin();
    const auto column = FindColumn(orderBy.substr(0, blank));
    if (!column) {
        return std::nullopt;
    }
    std::string text(Columns::Get().Name(*column));
    std::u16string_view rest = orderBy.substr(blank);
    if (rest.empty()) {
        return text;
    }
    // Skips the run of blanks, 2 in "  desc", giving "Date DESC" in the end. What follows must be
    // exactly one direction: a trailing blank, as in "EventId " or "Date desc ", leaves text that
    // matches no word, and the ordering is refused.
    const std::size_t word = std::find_if_not(rest.begin(), rest.end(), IsBlank) - rest.begin();
    const auto direction = FindWord(kDirections, rest.substr(word));
    if (!direction) {
        return std::nullopt;
    }
    return text.append(" ").append(*direction);
}

// False for empty text, which all_of alone would accept. A sign or a decimal point also makes it
// false.
bool IsDigits(std::string_view text) noexcept {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsInteger(std::uint32_t type) noexcept {
    return type == VariantType::Int32 || type == VariantType::Int64 || type == VariantType::UInt32 ||
           type == VariantType::UInt64;
}

// The Date column holds UTC text; a time value is compared as that text, a number of seconds through
// SQLite's conversion of it, any other text as it is.
void AppendDateCondition(const std::string_view op, const ozu::types::variant_t& value,
                         QueryStatement& statement) {
    const std::string_view column = Columns::Get().Name(Columns::Date);
    if (const auto* ticks = value.GetIf<VariantType::DateTime>()) {
        tm utc{};
        // Rebases the ticks to 1970 before splitting them into UTC fields. The format below has
        // fixed-width fields from year to second, so comparing the texts orders them as times.
        ozu::datetime::ToBrokenDownTime(*ticks - ozu::datetime::kPosixEpochTicks, &utc);
        statement.sql.append(column).append(" ").append(op).append(" ?");
        statement.values.push_back(ozu::datetime::FormatTime(&utc, "%Y-%m-%d %H:%M:%S"));
        return;
    }
    std::string text = ozu::types::VariantToString(value);
    // Text made only of digits counts as seconds too, whatever type carried it: "86400" stands for
    // 1970-01-02 00:00:00. The type test is still needed for negative integers, whose minus sign
    // fails IsDigits.
    if (IsInteger(value.Type()) || IsDigits(text)) {
        statement.sql.append(column).append(op).append(" datetime(?, 'unixepoch')");
    } else {
        statement.sql.append(column).append(" ").append(op).append(" ?");
    }
    statement.values.push_back(std::move(text));
}

// Adds one question mark and one value per condition, on every path, which keeps the values
// aligned with the parameters. REQUIRES a condition that passed CheckQueryFilter or was made by
// MakeUserFilter, as both lookups are dereferenced untested.
void AppendCondition(const QueryRecord& condition, QueryStatement& statement) {
    const std::size_t column = *FindColumn(condition.column.view());
    const std::string_view op = *FindWord(kOperators, condition.op.view());
    if (column == Columns::Date) {
        AppendDateCondition(op, condition.value, statement);
        return;
    }
    statement.sql.append(Columns::Get().Name(column)).append(" ").append(op).append(" ?");
    statement.values.push_back(ozu::types::VariantToString(condition.value));
}

QueryRecord Condition(const char16_t* column, const char16_t* op, std::uint32_t value, std::uint64_t level,
                      const char16_t* logicOp) {
    QueryRecord record;
    record.column = column;
    record.op = op;
    record.value = ozu::types::variant_t::Make<VariantType::UInt32>(value);
    record.level = level;
    record.logicOp = logicOp;
    return record;
}

// Appends nothing when there is neither a condition nor a restriction; MakeContinuedListStatement
// detects that case by the unchanged length of the text.
void AppendWhere(const UserFilter& filter, QueryStatement& statement) {
    const auto& conditions = filter.filter->conditions;
    if (conditions.empty() && filter.restriction.empty()) {
        return;
    }
    statement.sql.append(" WHERE ");
    if (!conditions.empty()) {
        // The AND below relies on each expression bringing its own parentheses. AND binds tighter
        // than OR, so a bare "a OR b AND r" would let rows matching a escape the restriction r.
        AppendConditionExpression({conditions.begin(), conditions.end()}, statement);
        if (!filter.restriction.empty()) {
            statement.sql.append(" AND ");
        }
    }
    if (!filter.restriction.empty()) {
        AppendConditionExpression({filter.restriction.begin(), filter.restriction.end()}, statement);
    }
}

// The limit is written into the text as a number, not bound, so it takes no place among the
// statement's values.
void AppendOrderAndLimit(const UserFilter& filter, QueryStatement& statement) {
    statement.sql.append(" ORDER BY ")
        .append(*OrderingText(filter.filter->orderBy.view()))
        .append(" LIMIT ")
        .append(std::to_string(filter.filter->limit));
}

}  // namespace

// Uses the same lookups as the statement makers, so whatever passes here can be unwrapped there.
// The number of conditions is tested before any of them is examined, and the first fault found
// ends the check.
result_t CheckQueryFilter(ozu::ITracer* tracer, const QueryFilter& filter) {
    const auto refuse = [&](const char* what, const string16_t& text) {
        OZU_TRACE(tracer, ozu::eTraceError, "Invalid " << what << " in the query filter: '" << text << "'");
        return ozu::eInvalidArgument;
    };
    if (filter.conditions.size() > kMaxQueryConditions) {
        OZU_TRACE(tracer, ozu::eTraceError,
                  "The query filter has " << filter.conditions.size() << " conditions; at most "
                                          << kMaxQueryConditions << " are taken");
        return ozu::eInvalidArgument;
    }
    bool first = true;
    for (const QueryRecord& condition : filter.conditions) {
        if (!FindColumn(condition.column.view())) {
            return refuse("column", condition.column);
        }
        if (!FindWord(kOperators, condition.op.view())) {
            return refuse("operator", condition.op);
        }
        if (!first && !ConnectorOf(condition)) {
            return refuse("connector", condition.logicOp);
        }
        if (!HasTextForm(condition.value.Type())) {
            OZU_TRACE(tracer, ozu::eTraceError,
                      "Invalid value of type " << condition.value.Type() << " for the column '"
                                               << condition.column << "' in the query filter");
            return ozu::eInvalidArgument;
        }
        if (condition.level > kMaxQueryLevel) {
            OZU_TRACE(tracer, ozu::eTraceError,
                      "Invalid nesting level " << condition.level << " of the column '" << condition.column
                                               << "' in the query filter; at most " << kMaxQueryLevel);
            return ozu::eInvalidArgument;
        }
        first = false;
    }
    // The text is built only to see whether it can be; the statement makers build it again. An
    // empty ordering passes.
    if (!OrderingText(filter.orderBy.view())) {
        return refuse("ordering", filter.orderBy);
    }
    return ozu::sOk;
}

result_t MakeUserFilter(const QueryFilter& filter, const ozu::optional_t<UserCred>& userCred,
                        UserFilter& userFilter) {
    const std::uint32_t roles = userCred ? userCred->role : Role::Admin;
    userFilter.filter = &filter;
    // Cleared before any return, so a reused UserFilter cannot carry over the narrowing of an
    // earlier caller.
    userFilter.restriction.clear();
    // Tested before the User role: a caller holding User together with Admin or Auditor is not
    // narrowed.
    if ((roles & (Role::Admin | Role::Auditor)) != 0) {
        return ozu::sOk;
    }
    if ((roles & Role::User) == 0) {
        return ozu::eAccessDenied;
    }
    static const std::vector<std::uint32_t> restricted = GetEventTypesVisibleToUsers();
    auto& list = userFilter.restriction;
    list.reserve(2 * restricted.size() + 2);
    // With types 5 and 7 and uid 1000 the list becomes EventType = 5, OR EventType = 7, AND UserId
    // = 1000, OR AccessUserId = 1000 at level 3, then OR EventType <> 5, AND EventType <> 7 at
    // level 2: 2 * 2 + 2 = 6 records. Order, level and connector together shape the expression, so
    // change them together.
    for (std::size_t i = 0; i < restricted.size(); ++i) {
        list.push_back(Condition(u"EventType", u"=", restricted[i], 3, i == 0 ? u"AND" : u"OR"));
    }
    // userCred is present here: an absent one counted as Admin and returned above.
    list.push_back(Condition(u"UserId", u"=", userCred->uid, 3, u"AND"));
    list.push_back(Condition(u"AccessUserId", u"=", userCred->uid, 3, u"OR"));
    for (std::size_t i = 0; i < restricted.size(); ++i) {
        list.push_back(Condition(u"EventType", u"<>", restricted[i], 2, i == 0 ? u"OR" : u"AND"));
    }
    return ozu::sOk;
}

// Tokens are written in the order they come, and each condition token indexes into the same span.
// Question marks and values therefore grow in step, also when a second expression is appended to
// the same statement.
void AppendConditionExpression(std::span<const QueryRecord> conditions, QueryStatement& statement) {
    for (const ExpressionToken& token : ConditionExpression(conditions)) {
        switch (token.kind) {
            case ExpressionToken::Open:
                statement.sql.push_back('(');
                break;
            case ExpressionToken::Close:
                statement.sql.push_back(')');
                break;
            case ExpressionToken::Join:
                statement.sql.append(token.connector == Connector::And ? " AND " : " OR ");
                break;
            case ExpressionToken::Condition:
                AppendCondition(conditions[token.index], statement);
                break;
        }
    }
}

QueryStatement MakeListStatement(const UserFilter& filter) {
    QueryStatement statement;
    statement.sql = EventSelectText();
    AppendWhere(filter, statement);
    AppendOrderAndLimit(filter, statement);
    statement.sql.append(" OFFSET ").append(std::to_string(filter.filter->offset));
    return statement;
}

int EventIdOrder(const QueryFilter& filter) {
    // Compares the canonical text, so letter case and extra blanks do not matter: "eventid  desc"
    // gives -1, while an empty ordering or "EventId asc" gives 1.
    const std::string ordering = *OrderingText(filter.orderBy.view());
    const std::string_view column = Columns::Get().Name(Columns::EventId);
    if (ordering == column || ordering == std::string(column) + " ASC") {
        return 1;
    }
    return ordering == std::string(column) + " DESC" ? -1 : 0;
}

QueryStatement MakeContinuedListStatement(const UserFilter& filter) {
    QueryStatement statement;
    statement.sql = EventSelectText();
    AppendWhere(filter, statement);
    // An unchanged length means AppendWhere added nothing, so this condition must open the WHERE
    // clause itself; otherwise it narrows the existing one. The size is read before append changes
    // the text.
    statement.sql.append(statement.sql.size() == EventSelectText().size() ? " WHERE " : " AND ")
        .append(Columns::Get().Name(Columns::EventId))
        .append(EventIdOrder(*filter.filter) < 0 ? " < ?" : " > ?")
        .append(" ORDER BY ")
        .append(*OrderingText(filter.filter->orderBy.view()))
        .append(" LIMIT ?");
    return statement;
}

std::string ListingKey(const UserFilter& filter) {
    QueryStatement statement;
    AppendWhere(filter, statement);
    statement.sql.append(" ORDER BY ").append(*OrderingText(filter.filter->orderBy.view()));
    // The text holds only question marks, so the values must join the key. Each length prefix
    // keeps different lists apart: "a" and "b" give "\n1:a\n1:b", while the single value "a\n1:b"
    // gives "\n5:a\n1:b".
    for (const std::string& value : statement.values) {
        statement.sql.append("\n").append(std::to_string(value.size())).append(":").append(value);
    }
    return std::move(statement.sql);
}

// Shares AppendWhere with the list statements, so the count covers the same selection, without
// ordering or paging.
QueryStatement MakeCountStatement(const UserFilter& filter) {
    QueryStatement statement;
    statement.sql = "SELECT COUNT(EventId) FROM Events";
    AppendWhere(filter, statement);
    return statement;
}

// The caller owns the statement returned and must finalize it.
sqlite3_stmt* PrepareQueryStatement(sqlite3* db, const QueryStatement& statement, std::string& message) {
    sqlite3_stmt* prepared = nullptr;
    // The length includes the terminating NUL, which spares SQLite a copy of the text.
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), static_cast<int>(statement.sql.size() + 1), &prepared,
                           nullptr) != SQLITE_OK) {
        // Copied before the next library call, which may overwrite the connection's message.
        // Finalizing a null statement does nothing.
        message = sqlite3_errmsg(db);
        sqlite3_finalize(prepared);
        return nullptr;
    }
    return prepared;
}

std::string TooLargeResultMessage() {
    return "the rows asked for hold more than " + std::to_string(kMaxQueryResultBytes) +
           " bytes of text, more than one answer carries";
}

bool RunPreparedQuery(ozu::ITracer* tracer, sqlite3* db, sqlite3_stmt* prepared,
                      const std::vector<std::string>& values, std::span<const std::int64_t> numbers,
                      Sqlite3Callback callback, void* context, std::string& message,
                      std::vector<std::size_t>* rowBytes) {
    int code = SQLITE_OK;
    for (std::size_t i = 0; code == SQLITE_OK && i < values.size(); ++i) {
        const std::string& value = values[i];
        // Parameters count from 1. SQLITE_STATIC means that SQLite keeps the pointer without
        // copying, so values must stay unchanged until the bindings are cleared at the end of the
        // run.
        code = sqlite3_bind_text64(prepared, static_cast<int>(i + 1), value.data(), value.size(),
                                   SQLITE_STATIC, SQLITE_UTF8);
    }
    for (std::size_t i = 0; code == SQLITE_OK && i < numbers.size(); ++i) {
        // Numbers continue after the texts: with two values the first number is parameter 3.
        code = sqlite3_bind_int64(prepared, static_cast<int>(values.size() + i + 1), numbers[i]);
    }
    if (code != SQLITE_OK) {
        message = sqlite3_errmsg(db);
        sqlite3_reset(prepared);
        sqlite3_clear_bindings(prepared);
        return false;
    }
    OZU_TRACE(
        tracer, ozu::eTraceDebug, "Executing query: " << [&] {
            char* expanded = sqlite3_expanded_sql(prepared);
            // The expansion is null when memory runs out or the text would exceed SQLite's length
            // limit; the SQL with its question marks is traced instead.
            std::string text = expanded != nullptr ? expanded : sqlite3_sql(prepared);
            sqlite3_free(expanded);
            return text;
        }());

    const int columns = sqlite3_column_count(prepared);
    std::vector<char*> texts(static_cast<std::size_t>(columns));
    std::vector<char*> names(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        names[i] = const_cast<char*>(sqlite3_column_name(prepared, i));
    }
    std::size_t bytes = 0;
    bool tooLarge = false;
    while ((code = sqlite3_step(prepared)) == SQLITE_ROW) {
        // Most of an event's columns are NULL: one call tells so.
        const std::size_t before = bytes;
        for (int i = 0; i < columns; ++i) {
            // The text is fetched before its size, so that sqlite3_column_bytes reports the length
            // of the converted UTF-8 text. The pointers last only until the next step, so the
            // callback must copy what it keeps.
            texts[i] = reinterpret_cast<char*>(const_cast<unsigned char*>(sqlite3_column_text(prepared, i)));
            if (texts[i] != nullptr) {
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(prepared, i));
            }
        }
        // The total runs over all rows so far and is tested before the callback, so the row that
        // passes 12 << 20 = 12582912 bytes is not handed over. Rows before it already were.
        if (bytes > kMaxQueryResultBytes) {
            tooLarge = true;
            code = SQLITE_ABORT;
            break;
        }
        if (callback(context, columns, texts.data(), names.data()) != 0) {
            code = SQLITE_ABORT;
            break;
        }
        if (rowBytes != nullptr) {
            // Reached only once the callback has accepted the row, so the entries match the rows
            // taken. If the total goes from 250 to 350, the row's entry is 100.
            rowBytes->push_back(bytes - before);
        }
    }
    // Read before the reset below. A stop by the callback or by the size limit is no error of the
    // connection, so sqlite3_errmsg would not describe it, and the message comes from elsewhere.
    if (code != SQLITE_DONE) {
        message = tooLarge               ? TooLargeResultMessage()
                  : code == SQLITE_ABORT ? sqlite3_errstr(SQLITE_ABORT)
                                         : sqlite3_errmsg(db);
    }
    // The values are the caller's; none stays bound past the run.
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    return code == SQLITE_DONE;
}

bool RunQueryStatement(ozu::ITracer* tracer, sqlite3* db, const QueryStatement& statement,
                       Sqlite3Callback callback, void* context, std::string& message) {
    sqlite3_stmt* prepared = PrepareQueryStatement(db, statement, message);
    if (prepared == nullptr) {
        return false;
    }
    const bool ran = RunPreparedQuery(tracer, db, prepared, statement.values, {}, callback, context, message);
    // Finalized whether or not the run succeeded; message was already filled as a separate string,
    // so it survives this.
    sqlite3_finalize(prepared);
    return ran;
}

}  // namespace qel
