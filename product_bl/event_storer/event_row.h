#pragma once

// One event as a row of the Events table: which columns it fills and their values, in the
// representation every reader of the file relies on (numbers as integers, the date as UTC text made
// from its seconds, the user name and every field as text with double quotes doubled). Rows are reused
// from event to event; one thread at a time works on a row.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ozu/trace/trace.h"
#include "product_bl/event_storer/events_database.h"
#include "qel_common/events/event.h"

namespace qel {

struct EventRow {
    // The stored text of a text column (UserName and the field columns).
    std::string_view Text(std::size_t column) const noexcept {
        return std::string_view(buffer).substr(spans[column].first, spans[column].second);
    }

    EventsTableColumns::Set columns;                                   // the columns the row fills
    std::array<std::int64_t, EventsTableColumns::UserName> numbers{};  // EventId to UserId; Date in seconds
    // The texts one after another in one buffer, so that a reused row allocates nothing.
    std::string buffer;
    std::array<std::pair<std::uint32_t, std::uint32_t>, EventsTableColumns::kCount>
        spans{};  // offset, length
};

// Fills row from the event (its id already given). A field is written once, under the first field of
// its name; a field whose value has no text form is left out and traced "Error while building INSERT
// statement" at 500. A Settings field also fills the columns its top-level keys name, unless they are
// written already.
void BuildEventRow(ozu::ITracer* tracer, const Event& event, EventRow& row);

// Binds the row's values to an INSERT statement of its column set. The row must outlive the step.
int BindEventRow(sqlite3_stmt* statement, const EventRow& row);

// The rows of one transaction as SQL text with literals, for traces: "BEGIN TRANSACTION", one INSERT a
// row, the trimming DELETE when excess is not zero and ";END TRANSACTION".
struct TransactionText {
    std::span<const EventRow> rows;
    std::uint32_t excess = 0;
};
ozu::detail::TraceStream& operator<<(ozu::detail::TraceStream& stream, const TransactionText& text) noexcept;

}  // namespace qel
