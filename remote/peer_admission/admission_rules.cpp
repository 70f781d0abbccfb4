/*
 * Recognises a client by the device and inode of its executable, sorts the open connections into
 * counters and weighs a new connection against them. The caller passes each open connection to
 * CountConnection first and then hands the totals to DecideByKind. The new connection is not among
 * them, so a limit of 3 admits while 2 are open and refuses once 3 are. The identities of the
 * known executables are the one thing kept between calls, under a mutex of their own.
 */
#include "remote/peer_admission/admission_rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/tools/product_paths/product_paths.h"

namespace qel::remote {

namespace {

// One path and the kind its file stands for. Several paths may share a kind; when two paths lead
// to the same file, the earlier entry wins.
struct KnownExecutable {
    const char* path;
    ClientKind kind;
};

// In the order in which the kinds are told apart.
constexpr KnownExecutable kKnownExecutables[] = {
    {tools::kAdminAgentExecutable.c_str(), ClientKind::TelvoAgent},
    {tools::kShellCompanionExecutable.c_str(), ClientKind::MorletTool},
    {tools::kShellCategoryChecker.c_str(), ClientKind::MorletTool},
    {tools::kShellInterpreterTest.c_str(), ClientKind::MorletTool},
    {tools::kEndpointAgentExecutable.c_str(), ClientKind::EndpointAgent},
    {tools::kGuiExecutable.c_str(), ClientKind::Gui},
    {tools::kControlToolExecutable.c_str(), ClientKind::ControlTool},
};
constexpr std::size_t kKnownCount = std::size(kKnownExecutables);

// The files at the known paths as looked at a moment ago. A file found among them is looked at again
// only after kMaxAge (only root can change what lies at those paths); a file that is none of them makes
// them be looked at again at once, so that a program put in place just now is known.
class KnownFiles {
public:
    static constexpr auto kMaxAge = std::chrono::seconds(1);

    // The kind of the file (device, inode); Other when it is none of them.
    ClientKind KindOf(dev_t device, ino_t inode) {
        // Held over the stat calls as well, so that another thread cannot search the table while
        // it is half rewritten.
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        // With a reading at 0 s, a known file is answered from memory at 0.9 s and looked up again
        // at 1 s. The first call finds m_read empty and reads at once.
        if (!m_read || now - *m_read >= kMaxAge) {
            ReadLocked(now);
        } else if (FindLocked(device, inode) == ClientKind::Other) {
            // A client of no known kind costs one stat for each table entry at every call, which
            // is the price of noticing a newly installed program at once.
            ReadLocked(now);
        }
        return FindLocked(device, inode);
    }

private:
    void ReadLocked(std::chrono::steady_clock::time_point now) {
        for (std::size_t i = 0; i < kKnownCount; ++i) {
            struct stat status {};
            // A path that cannot be examined loses its old identity, so a removed executable stops
            // matching after the next reading.
            m_files[i] = tools::Stat(ozu::types::string8_t(kKnownExecutables[i].path), status) == 0
                             ? std::optional<std::pair<dev_t, ino_t>>({status.st_dev, status.st_ino})
                             : std::nullopt;
        }
        m_read = now;
    }
    ClientKind FindLocked(dev_t device, ino_t inode) const {
        for (std::size_t i = 0; i < kKnownCount; ++i) {
            // Both numbers are needed, since inode numbers repeat from one file system to another.
            if (m_files[i] && m_files[i]->first == device && m_files[i]->second == inode) {
                return kKnownExecutables[i].kind;
            }
        }
        return ClientKind::Other;
    }

    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_read;
    std::array<std::optional<std::pair<dev_t, ino_t>>, kKnownCount> m_files;
};

}  // namespace

ClientKind ClientKindOf(const ozu::types::string8_t& exePath) {
    if (exePath.empty()) {
        return ClientKind::Other;
    }
    struct stat status {};
    // A path that no longer leads to a file gives Other, so its peer is held to the ordinary
    // limits and not to those of a known kind.
    if (tools::Stat(exePath, status) != 0) {
        return ClientKind::Other;
    }
    // One table for the whole process, created at the first call that gets this far.
    static KnownFiles known;
    return known.KindOf(status.st_dev, status.st_ino);
}

// Puts a connection into exactly one of the root agents, the administrators or the users. The GUI
// and tool counters are parts of fromAdmins: one administrator's GUI raises both fromAdmins and
// fromAdminGui. The root agents come first, so they take no administrator slot even when admin is
// true.
void CountConnection(ConnectionsStatistics& statistics, std::uint32_t uid, bool admin,
                     ClientKind kind) noexcept {
    if (uid == 0 && kind == ClientKind::EndpointAgent) {
        ++statistics.fromRootMdrAgent;
    } else if (uid == 0 && kind == ClientKind::TelvoAgent) {
        ++statistics.fromRootUxtelvo;
    } else if (admin) {
        ++statistics.fromAdmins;
        if (kind == ClientKind::Gui) {
            ++statistics.fromAdminGui;
        } else if (kind == ClientKind::MorletTool) {
            ++statistics.fromAdminMorletTools;
        }
    } else {
        ++statistics.fromUsers;
        // A part of fromUsers, from which DecideByKind works out the share that one uid already
        // holds.
        ++statistics.fromUserOfUid[uid];
    }
}

KindDecision DecideByKind(ClientKind kind, std::uint32_t uid, bool admin,
                          const ConnectionsStatistics& statistics,
                          const OzuRemoteAuthSettings& settings) noexcept {
    using Outcome = KindDecision::Outcome;
    // The decision keeps bare pointers, so the texts passed here must outlive it; the literals and
    // static arrays below do.
    const auto refuse = [](const char* expression, const char* message) {
        return KindDecision{Outcome::Refuse, message, expression};
    };
    const auto admit = [](const char* text) { return KindDecision{Outcome::Admit, text, nullptr}; };
    // The checks as the failed-check line of a refusal names them.
    static constexpr char kRootCheck[] = "cred.uid == 0";
    static constexpr char kOneTelvoCheck[] = "connectionsStatistics.fromRootUxtelvo == 0";
    static constexpr char kAdminOrRootCheck[] = "(groupsContext.IsAdmin(cred.uid) || cred.uid == 0)";
    static constexpr char kMorletLimitCheck[] = "connectionsStatistics.fromAdminMorletTools < 2";
    static constexpr char kOneMdrAgentCheck[] = "connectionsStatistics.fromRootMdrAgent == 0";
    const bool withinUserLimit = statistics.fromUsers < settings.userUdsLimit;
    static constexpr char kUserLimitCheck[] = "connectionsStatistics.fromUsers < m_settings.userUdsLimit";
    static constexpr char kUserLimitReached[] = "Uds limit for non-Admins is reached";
    // So that one user cannot take every slot of the others.
    const bool withinOwnShare = statistics.FromUser(uid) < std::max(1u, settings.userUdsLimit / 2);
    static constexpr char kOwnShareCheck[] =
        "connectionsStatistics.FromUser(cred.uid) < std::max(1u, m_settings.userUdsLimit / 2)";
    static constexpr char kOwnShareReached[] = "Uds limit for one non-Admin user is reached";

    switch (kind) {
        case ClientKind::TelvoAgent:
            if (uid != 0) {
                return refuse(kRootCheck, "Block non-root uxtelvo connection.");
            }
            // CountConnection raises this counter for uid 0 alone, so an agent started by another
            // user cannot take the one slot.
            if (statistics.fromRootUxtelvo != 0) {
                return refuse(kOneTelvoCheck, "Uds limit is reached. Block one more connection from Uxtelvo");
            }
            return admit("Allow uxtelvo ");
        case ClientKind::MorletTool:
            if (!admin && uid != 0) {
                return refuse(kAdminOrRootCheck, "Block non-root connection from Morlet tools");
            }
            // A third tool is refused while two are open. The administrators' limit is not
            // consulted for these tools, although each one an administrator runs uses up one of
            // its slots.
            if (statistics.fromAdminMorletTools >= 2) {
                return refuse(kMorletLimitCheck, "Morlet tool connections limit is reached");
            }
            return admit("Allow Morlet tool ");
        case ClientKind::EndpointAgent:
            if (uid != 0) {
                return refuse(kRootCheck, "Block non-root connection from MdrAgent");
            }
            if (statistics.fromRootMdrAgent != 0) {
                return refuse(kOneMdrAgentCheck,
                              "Uds limit is reached. Block one more connection from MdrAgent");
            }
            return admit("Allow MDR agent ");
        case ClientKind::Gui:
            if (admin) {
                // An administrator's GUI gets in whenever no administrator GUI is connected.
                if (statistics.fromAdmins >= settings.adminUdsLimit && statistics.fromAdminGui != 0) {
                    return refuse(
                        "(connectionsStatistics.fromAdmins < m_settings.adminUdsLimit) || (0 == "
                        "connectionsStatistics.fromAdminGui)",
                        "Admin uds limit is reached");
                }
                return admit("Allow admin gui ");
            }
            // The common limit is tested before the own share, so when both are used up the
            // refusal names the common one.
            if (!withinUserLimit) {
                return refuse(kUserLimitCheck, kUserLimitReached);
            }
            return withinOwnShare ? admit("Allow non-Admin gui ") : refuse(kOwnShareCheck, kOwnShareReached);
        case ClientKind::ControlTool:
        case ClientKind::Other:
            break;
    }
    // Only the control tool and unknown programs get here. WithinLimit is not yet an admission:
    // the caller still has to tell those two apart.
    if (admin) {
        return statistics.fromAdmins < settings.adminUdsLimit
                   ? KindDecision{Outcome::WithinLimit, nullptr, nullptr}
                   : KindDecision{Outcome::RefuseQuiet, "Admin uds limit is reached", nullptr};
    }
    if (!withinUserLimit) {
        return refuse(kUserLimitCheck, kUserLimitReached);
    }
    return withinOwnShare ? KindDecision{Outcome::WithinLimit, nullptr, nullptr}
                          : refuse(kOwnShareCheck, kOwnShareReached);
}

}  // namespace qel::remote
