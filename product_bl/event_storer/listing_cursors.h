#pragma once

// Where the event listings of the callers stand, so that a caller's next page continues from the last
// row the previous one returned instead of stepping over every row before it again, and a named file
// is read through the connection that its first page opened. Each caller (a peer process; the service
// itself is one caller) has one cursor at most: a request takes it out and the storer puts back the
// cursor of the page it returned. Few callers are kept, none for long. Any thread.

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ozu/containers/optional.h"
#include "product_bl/event_storer/events_file.h"
#include "qel_common/events/event.h"
#include "qel_common/types/user_cred.h"

namespace qel {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

struct ListingCursor {
    // The listing (ListingKey) and the page that comes next: the offset it asks for and the row
    // before it. Unless positioned, the next page is read from its offset.
    bool positioned = false;
    std::string key;
    std::uint32_t nextOffset = 0;
    Event::IdType lastId = 0;
    int order = 0;  // EventIdOrder of the listing
    // The named file as it stood when its connection was made, and that connection; or, for the
    // service's own database, its write counts when the cursor was made.
    std::optional<FileState> file;
    std::unique_ptr<FileSnapshotDb> db;
    // The statement that continues the listing of a file, prepared on db; none is kept on the own database,
    // whose connection may close between two requests.
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement;
    std::uint64_t removals = 0;
    std::uint64_t additions = 0;
};

class ListingCursors {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxCallers = 8;
    static constexpr std::chrono::seconds kIdleLimit{30};

    // The caller's cursor, taken out; an empty one when it has none. Drops every idle cursor.
    ListingCursor Take(const ozu::optional_t<UserCred>& caller);
    // Keeps the cursor for the caller when it is positioned; the least recently used goes past
    // kMaxCallers.
    void Keep(const ozu::optional_t<UserCred>& caller, ListingCursor&& cursor);

private:
    struct Kept {
        std::uint32_t uid;
        std::int32_t pid;
        Clock::time_point used;
        ListingCursor cursor;
    };

    std::mutex m_mutex;
    std::vector<Kept> m_kept;
};

}  // namespace qel
