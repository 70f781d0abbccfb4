#pragma once

// The row reader of every statement of the storer that returns events: the one select list they all
// read and the conversion of a result row back into an Event. The texts and tables are built once, on
// first use, by any thread; an EventFetcher belongs to the thread that runs its statement.

#include <cstddef>
#include <string>
#include <string_view>

#include "ozu/containers/vector.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/events/event.h"

namespace qel {

// "SELECT EventId, EventType, strftime("%s", Date), DangerLevel, Initiator, UserId, UserName, FileName,
// ..., ServerAddress": every column of the Events table, the date as seconds since 1970.
const std::string& EventSelectList();
// EventSelectList() + " FROM Events".
const std::string& EventSelectText();

// Appends the event of each row of a statement over the select list to its target. A row that cannot
// be converted (a mandatory column missing or NULL, a number out of range, a user name that is not
// UTF-8, a Settings text that cannot be read) is traced with its columns and stops the statement; the
// rows before it stay in the target, so callers collect into a vector of their own.
class EventFetcher {
public:
    // The tracer must outlive the fetcher.
    EventFetcher(ozu::ITracer* tracer, ozu::types::vector_t<Event>& target) noexcept
        : m_tracer(tracer), m_target(target) {}

    // The row callback of sqlite3_exec with an EventFetcher as its context: 0 once the row's event is
    // appended, -1 (which makes SQLite abort the statement) when the row cannot be converted.
    static int callback(void* context, int columns, char** texts, char** names);

private:
    void Fetch(std::size_t columns, char** texts, char** names);

    ozu::ITracer* m_tracer;
    ozu::types::vector_t<Event>& m_target;
};

// Decodes UTF-8 into out; false, with out unspecified, for text that is not UTF-8 (a stray or cut
// sequence, an overlong form, a surrogate, a value above 0x10FFFF).
bool StrictUtf8ToUtf16(std::string_view text, ozu::types::string16_t& out);

}  // namespace qel
