#pragma once
// The file and user information caches: a file's owner (by id and name) and size, read without following
// a final link, and the file's owner as the user events name for it. What was last read of a path is
// kept for the kMaxFiles paths asked most recently, so that a file removed since (once a threat in it
// was deleted) is still described; a file that is there is always read anew. User names are kept for
// kNameLifetime, at most kMaxNames of them. The file's user is the one whose access was noted last, else
// its owner. Any thread may call it; one mutex guards both caches and is not
// held while the user database is read.
//
// The kept files live in a memory pool of their own: a scan renews them all, and made on the heap
// among the scan's short-lived blocks they would hold on to every page that the scan touched.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ozu/object/object.h"
#include "qel_common/info_caches/info_caches.h"

namespace platform {

// The users whose access to a file led to its scan: the on-access scan notes them, the file's user
// is then that user rather than its owner. Any thread.
class IAccessingUsers : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5E1D0A02);

    virtual void NoteAccess(const std::string& path, std::uint32_t uid) = 0;

protected:
    ~IAccessingUsers() = default;
};

class InfoCaches : public ozu::object::Ifaces<qel::IFileInfoCache, qel::IUserInfoCache, IAccessingUsers> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxFiles = 4096;
    static constexpr Clock::duration kNameLifetime = std::chrono::seconds(60);
    static constexpr std::size_t kMaxNames = 1024;

    // The failure of the file's status (an errno result) when nothing is kept of the path.
    result_t GetFileInfo(const ozu::types::string8_t& path, qel::FileInfo& info) override;
    // The user noted as accessing the path last, else the file's owner.
    result_t GetFileUser(const ozu::types::string8_t& path, qel::UserInfo& user) override;
    // Kept for the kMaxFiles paths noted most recently.
    void NoteAccess(const std::string& path, std::uint32_t uid) override;

private:
    // What is kept of a file; its owner's name comes from the names.
    struct Kept {
        std::uint32_t ownerId = 0;
        std::uint64_t size = 0;
    };

    ozu::types::string16_t OwnerName(std::uint32_t uid);
    void Remember(std::string_view path, const Kept& kept);
    std::optional<Kept> Recall(std::string_view path);

    std::mutex m_mutex;
    std::pmr::unsynchronized_pool_resource m_filesMemory;
    // The most recently asked first; the index's keys are views of the listed paths.
    std::pmr::list<std::pair<std::pmr::string, Kept>> m_files{&m_filesMemory};
    std::pmr::unordered_map<std::string_view, decltype(m_files)::iterator> m_filesByPath{&m_filesMemory};
    std::unordered_map<std::uint32_t, std::pair<ozu::types::string16_t, Clock::time_point>> m_names;
    std::unordered_map<std::string, std::uint32_t> m_accessingUsers;
};

result_t CreateInfoCaches(InfoCaches** out);

}  // namespace platform
