/*
 * Remembers results between admissions in tables that are each guarded by a mutex. A file counts
 * as unchanged while the fields read from its stat stay equal, and any difference makes a kept
 * verdict or database reading stale. The tables are bounded in different ways: the oldest verdict
 * is evicted, ended refusal windows are swept out, and the user names are dropped all at once.
 */
#include "remote/peer_admission/admission_memory.h"

#include <sys/stat.h>

#include <algorithm>

namespace qel::remote {

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
    return FileIdentity{status.st_dev, status.st_ino, status.st_size,
                        std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
}

std::optional<result_t> SignatureVerdicts::Find(const CheckedFiles& files) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_kept.find(files.program.Key());
    // The key is device and inode alone, so a program rewritten in place finds its old entry; the
    // full comparison then turns it down, and the next Keep overwrites it.
    if (found == m_kept.end() || !(found->second.files == files)) {
        return std::nullopt;
    }
    return found->second.verdict;
}

void SignatureVerdicts::Keep(const CheckedFiles& files, result_t verdict) {
    std::lock_guard lock(m_mutex);
    if (m_kept.size() >= kCapacity && !m_kept.contains(files.program.Key())) {
        const auto oldest = std::min_element(m_kept.begin(), m_kept.end(), [](const auto& a, const auto& b) {
            return a.second.order < b.second.order;
        });
        m_kept.erase(oldest);
    }
    m_kept[files.program.Key()] = Kept{files, verdict, m_nextOrder++};
}

bool RefusalEvents::Store(types::EventName::Type type, std::uint32_t uid, const std::string& path,
                          Clock::time_point now, std::uint32_t& refusals) {
    std::lock_guard lock(m_mutex);
    auto key = std::make_tuple(type, uid, path);
    auto found = m_windows.find(key);
    // The minute runs from the stored event, not from the latest refusal: with refusals at 0, 30
    // and 60 seconds the first is stored, the second raises the count to 2 and the third is stored
    // anew.
    if (found != m_windows.end() && now - found->second.stored < kInterval) {
        refusals = ++found->second.refusals;
        return false;
    }
    if (found == m_windows.end() && m_windows.size() >= kCapacity) {
        std::erase_if(m_windows, [&](const auto& window) { return now - window.second.stored >= kInterval; });
        if (m_windows.size() >= kCapacity) {
            // As many peers as it holds were refused within the minute: this one is only counted.
            refusals = 1;
            return false;
        }
    }
    m_windows[std::move(key)] = Window{now, 1};
    refusals = 1;
    return true;
}

UserDatabaseCache::States UserDatabaseCache::CurrentStates() {
    static constexpr const char* kFiles[] = {"/etc/group", "/etc/passwd", "/etc/nsswitch.conf"};
    States states{};
    // A file that cannot be examined keeps its zeros, so its appearing or vanishing also counts as
    // a change.
    for (std::size_t i = 0; i < states.size(); ++i) {
        struct stat status {};
        if (::stat(kFiles[i], &status) == 0) {
            states[i] = {status.st_dev, status.st_ino, status.st_size,
                         std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec,
                         std::int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec};
        }
    }
    return states;
}

void UserDatabaseCache::RefreshLocked() {
    // Taken before the databases are read, so that a change made during the reading shows at the
    // next call.
    const States now = CurrentStates();
    const Clock::time_point time = Clock::now();
    if (m_states && *m_states == now && time - m_read < kMaxAge) {
        return;
    }
    m_states = now;
    m_read = time;
    m_groups.reset();
    m_names.clear();
}

std::shared_ptr<const tools::ProductGroups> UserDatabaseCache::Groups() {
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    if (!m_groups) {
        m_groups = std::make_shared<const tools::ProductGroups>();
    }
    return m_groups;
}

std::string UserDatabaseCache::UserName(std::uint32_t uid, int& error) {
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    if (const auto found = m_names.find(uid); found != m_names.end()) {
        error = found->second.second;
        return found->second.first;
    }
    tools::UserLookupBuffer buffer{};
    const char* name = nullptr;
    error = tools::GetUserNameByUid(buffer, uid, name);
    // Copied before the wipe, because name may point into buffer.
    std::string text = name != nullptr ? name : "";
    tools::WipeBuffer(buffer);
    if (m_names.size() >= kMaxNames) {
        m_names.clear();
    }
    // A failed lookup is kept too, with its error, and is not repeated until the next refresh
    // drops it.
    m_names.emplace(uid, std::make_pair(text, error));
    return text;
}

}  // namespace qel::remote
