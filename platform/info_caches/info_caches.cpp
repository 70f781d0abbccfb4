/*
 * Answers who owns a file, how big it is and who accessed it last, from a fresh stat where
 * possible and from memory where not. GetFileUser looks for a noted access first and falls back on
 * GetFileInfo; both turn a uid into a name through OwnerName, which keeps its own timed map.
 * Remember and Recall maintain a least-recently-used list with an index over it, and both move the
 * path they touch to the front. OwnerName, Remember and Recall lock the one mutex themselves, and
 * it is not recursive, so none of them may be called with it held.
 */
#include "platform/info_caches/info_caches.h"

#include <optional>

#include <sys/stat.h>

#include <cerrno>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/tools/users_groups/users_groups.h"

namespace platform {

result_t InfoCaches::GetFileInfo(const ozu::types::string8_t& path, qel::FileInfo& info) {
    try {
        const std::string_view key = path.view();
        struct stat status {};
        Kept kept;
        if (qel::tools::LStat(path, status) == 0) {
            kept = {status.st_uid, static_cast<std::uint64_t>(status.st_size)};
            // errno is turned into a result before Recall runs, since locking and the lookup may
            // overwrite it. Any failure of LStat, not just a missing file, is answered from the
            // kept values when there are some.
            Remember(key, kept);
        } else if (const result_t failed = ozu::ResultFromErrno(errno); const auto recalled = Recall(key)) {
            kept = *recalled;
        } else {
            return failed;
        }
        info.ownerId = kept.ownerId;
        info.ownerName = OwnerName(kept.ownerId);
        info.size = kept.size;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

void InfoCaches::NoteAccess(const std::string& path, std::uint32_t uid) {
    std::lock_guard lock(m_mutex);
    if (m_accessingUsers.size() >= kMaxFiles) {
        m_accessingUsers.clear();
    }
    m_accessingUsers[path] = uid;
}

result_t InfoCaches::GetFileUser(const ozu::types::string8_t& path, qel::UserInfo& user) {
    std::optional<std::uint32_t> accessing;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_accessingUsers.find(std::string(path.view()));
            found != m_accessingUsers.end()) {
            accessing = found->second;
        }
    }
    if (accessing) {
        user.uid = *accessing;
        user.name = OwnerName(*accessing);
        return ozu::sOk;
    }
    qel::FileInfo info;
    const result_t result = GetFileInfo(path, info);
    if (OZU_SUCCEEDED(result)) {
        user.uid = info.ownerId;
        user.name = std::move(info.ownerName);
    }
    return result;
}

ozu::types::string16_t InfoCaches::OwnerName(std::uint32_t uid) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_names.find(uid);
        if (found != m_names.end() && now - found->second.second < kNameLifetime) {
            return found->second.first;
        }
    }
    qel::UserInfo user;
    // When the lookup fails, the decimal number serves as the name, so uid 1234 becomes "1234",
    // and it is kept for kNameLifetime like a real name.
    const ozu::types::string16_t name = OZU_SUCCEEDED(qel::tools::GetUserInfo(uid, user))
                                            ? user.name
                                            : ozu::text::NativeToUtf16(std::to_string(uid));
    std::lock_guard lock(m_mutex);
    if (m_names.size() >= kMaxNames) {
        m_names.clear();
    }
    m_names[uid] = {name, now};
    return name;
}

void InfoCaches::Remember(std::string_view path, const Kept& kept) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_filesByPath.find(path); found != m_filesByPath.end()) {
        found->second->second = kept;
        m_files.splice(m_files.begin(), m_files, found->second);
        return;
    }
    m_files.emplace_front(std::piecewise_construct, std::forward_as_tuple(path), std::forward_as_tuple(kept));
    // The key views the string inside the list node. Splicing relinks nodes without moving them,
    // so views and iterators stay valid.
    m_filesByPath.emplace(m_files.front().first, m_files.begin());
    if (m_files.size() > kMaxFiles) {
        // The index entry goes first, because its key points into the node that pop_back destroys.
        m_filesByPath.erase(m_files.back().first);
        m_files.pop_back();
    }
}

std::optional<InfoCaches::Kept> InfoCaches::Recall(std::string_view path) {
    std::lock_guard lock(m_mutex);
    const auto found = m_filesByPath.find(path);
    if (found == m_filesByPath.end()) {
        return std::nullopt;
    }
    m_files.splice(m_files.begin(), m_files, found->second);
    return found->second->second;
}

result_t CreateInfoCaches(InfoCaches** out) {
    return ozu::CreateInstanceAs<InfoCaches>(nullptr, out);
}

}  // namespace platform
