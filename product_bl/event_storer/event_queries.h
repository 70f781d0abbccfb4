#pragma once

// The SQL of the event queries: the check of a caller's query filter, the expression its conditions
// make, the narrowing of a filter for a caller who holds only the User role, and the list and count
// statements. Column names, operators, connectors and orderings reach the text only in their canonical
// spelling after the check; every value is bound as a statement parameter, in the text form that the
// events database stores. Stateless apart from tables built once; any thread.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "product_bl/event_storer/events_database.h"
#include "qel_common/events/event.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// sOk for a filter whose columns are columns of the Events table, whose operators are comparisons or
// LIKE and GLOB, whose connectors are AND or OR (any letter case; the first condition's is not read),
// whose values have a text form, whose count and nesting keep to kMaxQueryConditions and
// kMaxQueryLevel, and whose ordering is a column with an optional ASC or DESC; else
// eInvalidArgument with the offending text traced at 300.
result_t CheckQueryFilter(ozu::ITracer* tracer, const QueryFilter& filter);

// The selection a query runs: the caller's filter and, for a caller with the User role alone, the
// conditions that keep to what that caller may see (their own events of the owner-restricted types,
// every event of the other types). The caller's filter must outlive it.
struct UserFilter {
    const QueryFilter* filter = nullptr;
    ozu::types::vector_t<QueryRecord> restriction;  // empty: no restriction
};

// sOk, or eAccessDenied for a credential without the Admin, User or Auditor role; no credential counts
// as an administrator's.
result_t MakeUserFilter(const QueryFilter& filter, const ozu::optional_t<UserCred>& userCred,
                        UserFilter& userFilter);

// A statement and the texts bound to its parameters, in order.
struct QueryStatement {
    std::string sql;
    std::vector<std::string> values;
};

// Appends the parenthesised expression of checked conditions (qel::ConditionExpression). Throws what
// the text of a value throws (a time before 1601, exhausted memory).
void AppendConditionExpression(std::span<const QueryRecord> conditions, QueryStatement& statement);

// The statements of a checked filter; they throw as AppendConditionExpression does.
QueryStatement MakeListStatement(const UserFilter& filter);
QueryStatement MakeCountStatement(const UserFilter& filter);

// Continuing a listing. A checked filter ordered by EventId lists its rows in an order that no later
// row can enter before the rows listed so far (ascending ids) or that only new rows enter (descending),
// so the page after the row lastId is the rows past it in that order, found through the key rather
// than by stepping over the rows before it. EventIdOrder is 1 for ascending, -1 for descending and 0
// for a filter ordered by another column, which is not continued.
int EventIdOrder(const QueryFilter& filter);
// REQUIRES: EventIdOrder(*filter.filter) != 0. The last row's id and the number of rows are the two
// parameters after the statement's values; the filter's limit and offset are not read.
QueryStatement MakeContinuedListStatement(const UserFilter& filter);
// What two requests of one listing share: the selection, the caller's narrowing, the ordering and the
// values bound, without the paging.
std::string ListingKey(const UserFilter& filter);

// The text a list of events may hold: about what one answer of the transport carries. A statement
// whose rows come to more fails rather than make the service hold a list nobody can be sent.
inline constexpr std::size_t kMaxQueryResultBytes = 12u << 20;

// The statement prepared on db; nullptr with the library's message when it cannot be.
sqlite3_stmt* PrepareQueryStatement(sqlite3* db, const QueryStatement& statement, std::string& message);
// Runs a statement prepared on db with the values and then the numbers bound to its parameters, as
// RunQueryStatement does, and leaves it reset, ready to run again. With rowBytes, the text bytes of
// each row the callback took are appended to it, as kMaxQueryResultBytes counts them.
bool RunPreparedQuery(ozu::ITracer* tracer, sqlite3* db, sqlite3_stmt* prepared,
                      const std::vector<std::string>& values, std::span<const std::int64_t> numbers,
                      Sqlite3Callback callback, void* context, std::string& message,
                      std::vector<std::size_t>* rowBytes = nullptr);
// The message of a statement whose rows hold more than kMaxQueryResultBytes of text.
std::string TooLargeResultMessage();
// Runs the statement on db, handing each row to callback as sqlite3_exec would; traces it at 800 as
// "Executing query: " with its values in place. false, with the library's message, when it fails or
// the callback stops it.
bool RunQueryStatement(ozu::ITracer* tracer, sqlite3* db, const QueryStatement& statement,
                       Sqlite3Callback callback, void* context, std::string& message);

}  // namespace qel
