#include "product_bl/event_storer/listing_cursors.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

std::pair<std::uint32_t, std::int32_t> CallerOf(const ozu::optional_t<UserCred>& caller) noexcept {
    return caller ? std::pair(caller->uid, caller->pid) : std::pair(std::uint32_t{0}, std::int32_t{0});
}

}  // namespace

ListingCursor ListingCursors::Take(const ozu::optional_t<UserCred>& caller) {
    const auto [uid, pid] = CallerOf(caller);
    const Clock::time_point now = Clock::now();
    ListingCursor taken;
    // Connections close outside the lock.
    std::vector<Kept> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (auto kept = m_kept.begin(); kept != m_kept.end();) {
            if (kept->uid == uid && kept->pid == pid) {
                taken = std::move(kept->cursor);
            } else if (now - kept->used <= kIdleLimit) {
                ++kept;
                continue;
            } else {
                dropped.push_back(std::move(*kept));
            }
            kept = m_kept.erase(kept);
        }
    }
    return taken;
}

void ListingCursors::Keep(const ozu::optional_t<UserCred>& caller, ListingCursor&& cursor) {
    if (!cursor.positioned) {
        return;
    }
    const auto [uid, pid] = CallerOf(caller);
    std::vector<Kept> dropped;
    std::lock_guard lock(m_mutex);
    for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept) {
        if (kept->uid == uid && kept->pid == pid) {
            // Another request of the caller's ran beside this one: the later page stands.
            dropped.push_back(std::move(*kept));
            m_kept.erase(kept);
            break;
        }
    }
    if (m_kept.size() == kMaxCallers) {
        const auto oldest = std::min_element(m_kept.begin(), m_kept.end(),
                                             [](const Kept& a, const Kept& b) { return a.used < b.used; });
        dropped.push_back(std::move(*oldest));
        m_kept.erase(oldest);
    }
    m_kept.push_back({uid, pid, Clock::now(), std::move(cursor)});
}

}  // namespace qel
