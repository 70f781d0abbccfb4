#include "product_bl/event_storer/listing_cursors.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qel {

namespace {

std::pair<std::uint32_t, std::int32_t> CallerOf(const ozu::optional_t<UserCred>& caller) noexcept {
    return caller ? std::pair(caller->uid, caller->pid) : std::pair(std::uint32_t{0}, std::int32_t{0});
}

}  // namespace

ListingCursor ListingCursors::Take(const ozu::optional_t<UserCred>& caller) {
    const auto key = CallerOf(caller);
    const auto [uid, pid] = key;
    // The caller's read-ahead that runs is asked to end, which it does at its next row, before this
    // thread would have gone to sleep and been woken again: it is looked at for a moment first.
    const std::uint64_t reading = ReadingKey(uid, pid);
    m_wantedNow.store(reading, std::memory_order_release);
    for (const auto until = Clock::now() + kReadAheadSpin;
         m_readingNow.load(std::memory_order_acquire) == reading && Clock::now() < until;) {
        std::this_thread::yield();
    }
    ListingCursor taken;
    // Connections close outside the lock.
    std::vector<Kept> dropped;
    std::optional<Pending> skipped;
    {
        std::unique_lock lock(m_mutex);
        const auto own = [&](const Pending& job) { return job.uid == uid && job.pid == pid; };
        // A read-ahead of the caller's that waits behind another caller's is not waited for: the
        // request reads its page itself.
        m_changed.wait(lock, [&] {
            return m_reading != key &&
                   (m_reading.has_value() || std::none_of(m_pending.begin(), m_pending.end(), own));
        });
        if (const auto pending = std::find_if(m_pending.begin(), m_pending.end(), own);
            pending != m_pending.end()) {
            taken = std::move(pending->cursor);
            skipped.emplace(std::move(*pending));
            m_pending.erase(pending);
        }
        const Clock::time_point now = Clock::now();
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
    std::uint64_t wanted = reading;
    m_wantedNow.compare_exchange_strong(wanted, 0, std::memory_order_acq_rel);
    return taken;
}

void ListingCursors::Keep(const ozu::optional_t<UserCred>& caller, ListingCursor&& cursor,
                          ReadAhead readAhead) {
    if (!cursor.positioned) {
        return;
    }
    const auto [uid, pid] = CallerOf(caller);
    std::vector<Kept> dropped;
    std::vector<Pending> replaced;
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        return;
    }
    if (!readAhead) {
        KeepLocked(uid, pid, std::move(cursor), dropped);
        return;
    }
    for (auto pending = m_pending.begin(); pending != m_pending.end(); ++pending) {
        if (pending->uid == uid && pending->pid == pid) {
            replaced.push_back(std::move(*pending));
            m_pending.erase(pending);
            break;
        }
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&ListingCursors::ReadAheadLoop, this);
        } catch (const std::system_error&) {
            // Without a thread to read ahead on, the next request reads its page itself.
            KeepLocked(uid, pid, std::move(cursor), dropped);
            return;
        }
    }
    m_pending.push_back({uid, pid, std::move(cursor), std::move(readAhead)});
    m_changed.notify_all();
}

void ListingCursors::KeepLocked(std::uint32_t uid, std::int32_t pid, ListingCursor&& cursor,
                                std::vector<Kept>& dropped) {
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

void ListingCursors::ReadAheadLoop() {
    while (true) {
        // What the job leaves, and what its keeping drops, go outside the lock.
        Pending job{};
        std::vector<Kept> dropped;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || !m_pending.empty(); });
            if (m_stopped) {
                return;
            }
            job = std::move(m_pending.front());
            m_pending.pop_front();
            m_reading = std::pair(job.uid, job.pid);
            m_readingNow.store(ReadingKey(job.uid, job.pid), std::memory_order_release);
        }
        job.readAhead(job.cursor);
        std::lock_guard lock(m_mutex);
        m_reading.reset();
        m_readingNow.store(0, std::memory_order_release);
        if (!m_stopped) {
            KeepLocked(job.uid, job.pid, std::move(job.cursor), dropped);
        }
        m_changed.notify_all();
    }
}

void ListingCursors::Stop() noexcept {
    std::vector<Kept> dropped;
    std::deque<Pending> pending;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        dropped.swap(m_kept);
        pending.swap(m_pending);
        m_changed.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace qel
