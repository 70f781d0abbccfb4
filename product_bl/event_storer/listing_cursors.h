#pragma once

// Where the event listings of the callers stand, so that a caller's next page continues from the last
// row the previous one returned instead of stepping over every row before it again, and a named file
// is read through the connection that its first page opened. Each caller (a peer process; the service
// itself is one caller) has one cursor at most: a request takes it out and the storer puts back the
// cursor of the page it returned, maybe after reading the next page ahead on the cursors' own thread
// while the caller takes in the one it got. Few callers are kept, none for long. Any thread.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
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
    // The rows after the page returned, when they were read ahead: at most ahead.limit rows past
    // lastId; fewer only where the listing ends.
    struct Ahead {
        std::uint32_t limit = 0;
        bool ran = false;
        std::string message;  // the library's, when it did not run
        ozu::types::vector_t<Event> events;
        std::vector<std::size_t> bytes;  // the text bytes of each event's row
    };
    std::optional<Ahead> ahead;
};

class ListingCursors {
public:
    using Clock = std::chrono::steady_clock;
    using ReadAhead = std::function<void(ListingCursor&)>;
    static constexpr std::size_t kMaxCallers = 8;
    static constexpr std::chrono::seconds kIdleLimit{30};

    ListingCursors() = default;
    ~ListingCursors() { Stop(); }
    ListingCursors(const ListingCursors&) = delete;
    ListingCursors& operator=(const ListingCursors&) = delete;

    // The caller's cursor, taken out, once its read-ahead is done (or before it starts, when it waits
    // behind another caller's); an empty one when it has none. Drops every idle cursor.
    ListingCursor Take(const ozu::optional_t<UserCred>& caller);
    // Keeps the cursor for the caller when it is positioned; the least recently used goes past
    // kMaxCallers. With readAhead, that runs on the cursor first, on the cursors' thread; the caller's
    // next Take waits for it, and asks it to end early (ReadAheadWanted). readAhead must not throw.
    void Keep(const ozu::optional_t<UserCred>& caller, ListingCursor&& cursor, ReadAhead readAhead = {});
    // On the cursors' thread, inside a readAhead: whether the caller of the cursor it reads waits for
    // it, so that it should end with what it has.
    bool ReadAheadWanted() const noexcept {
        const std::uint64_t reading = m_readingNow.load(std::memory_order_acquire);
        return reading != 0 && m_wantedNow.load(std::memory_order_acquire) == reading;
    }
    // Waits for a read-ahead that runs and drops every cursor; Keep then reads ahead no more.
    void Stop() noexcept;

private:
    struct Kept {
        std::uint32_t uid;
        std::int32_t pid;
        Clock::time_point used;
        ListingCursor cursor;
    };
    struct Pending {
        std::uint32_t uid;
        std::int32_t pid;
        ListingCursor cursor;
        ReadAhead readAhead;
    };

    void KeepLocked(std::uint32_t uid, std::int32_t pid, ListingCursor&& cursor, std::vector<Kept>& dropped);
    void ReadAheadLoop();
    static std::uint64_t ReadingKey(std::uint32_t uid, std::int32_t pid) noexcept {
        return ((std::uint64_t{uid} << 32) | static_cast<std::uint32_t>(pid)) + 1;
    }

    static constexpr std::chrono::microseconds kReadAheadSpin{50};

    std::mutex m_mutex;
    std::vector<Kept> m_kept;
    std::condition_variable m_changed;
    std::deque<Pending> m_pending;
    std::optional<std::pair<std::uint32_t, std::int32_t>> m_reading;  // whose cursor reads ahead now
    std::atomic<std::uint64_t> m_readingNow{0};  // ReadingKey of m_reading, read without the lock; 0: none
    std::atomic<std::uint64_t> m_wantedNow{0};   // ReadingKey of the last caller to start a Take; 0: none
    bool m_stopped = false;
    std::thread m_thread;
};

}  // namespace qel
