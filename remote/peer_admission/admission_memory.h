#pragma once

// What admission keeps from one connection to the next so that a flood of refused connections costs
// little: the verdicts of the signature check per executable file, and when a refusal was last stored
// as an event for one peer uid and executable. Both are bounded and may be used from any thread.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "ozu/rtl/result.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "qel_common/types/enums.h"

namespace qel::remote {

// A file as it is now: when any of these differ, it is another program.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;

    auto Key() const noexcept { return std::tie(device, inode); }
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path (links followed), or nothing when it cannot be examined.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// What a signature check looked at: the executable and the manifest beside it, if there is one.
struct CheckedFiles {
    FileIdentity program;
    std::optional<FileIdentity> manifest;
    bool operator==(const CheckedFiles&) const = default;
};

// The signature check's verdicts by executable: an unchanged program, with an unchanged manifest, is not
// checked again.
class SignatureVerdicts {
public:
    static constexpr std::size_t kCapacity = 1024;

    // The verdict kept for exactly these files, if any.
    std::optional<result_t> Find(const CheckedFiles& files) const;
    // Keeps a verdict; when full, the oldest kept one goes.
    void Keep(const CheckedFiles& files, result_t verdict);

private:
    struct Kept {
        CheckedFiles files;
        result_t verdict = 0;
        std::uint64_t order = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::tuple<dev_t, ino_t>, Kept> m_kept;
    std::uint64_t m_nextOrder = 0;
};

// Refusal events of one kind for one peer uid and executable are stored at most once a minute; the
// refusals in between are counted against the stored one.
class RefusalEvents {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::minutes(1);
    static constexpr std::size_t kCapacity = 4096;

    // True when this refusal is to be stored. refusals: how many refusals the stored event stands for,
    // this one included.
    bool Store(types::EventName::Type type, std::uint32_t uid, const std::string& path, Clock::time_point now,
               std::uint32_t& refusals);

private:
    struct Window {
        Clock::time_point stored;
        std::uint32_t refusals = 0;
    };
    std::mutex m_mutex;
    std::map<std::tuple<types::EventName::Type, std::uint32_t, std::string>, Window> m_windows;
};

// The product groups and the user names of uids as last read from the user and group databases, kept
// while the files those are read from (the group and user files and the name service's configuration)
// stay as they were, and for kMaxAge at most, so that a change made through another name service counts
// soon as well. A change of a kept file counts for the next admission.
class UserDatabaseCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kMaxAge = std::chrono::seconds(5);
    static constexpr std::size_t kMaxNames = 4096;

    // The groups as they stand now; read anew when what was kept is out of date.
    std::shared_ptr<const tools::ProductGroups> Groups();
    // The user name of uid, "" for a uid without one (with the lookup's errno in error), from the same
    // reading as Groups.
    std::string UserName(std::uint32_t uid, int& error);

private:
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool operator==(const FileState&) const = default;
    };
    using States = std::array<FileState, 3>;
    static States CurrentStates();
    // Drops what was kept when it is out of date. REQUIRES: m_mutex.
    void RefreshLocked();

    std::mutex m_mutex;
    std::optional<States> m_states;
    Clock::time_point m_read;
    std::shared_ptr<const tools::ProductGroups> m_groups;
    std::map<std::uint32_t, std::pair<std::string, int>> m_names;
};

}  // namespace qel::remote
