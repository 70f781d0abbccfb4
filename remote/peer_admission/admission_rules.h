#pragma once

// The rules by which admission tells the kinds of control client apart, counts the connections
// already open and decides on a new one. Pure functions over their arguments (ClientKindOf looks at
// the file system); any thread.

#include <cstdint>
#include <map>

#include "ozu/strings/string.h"
#include "remote/remote_auth/client_kind.h"

namespace qel::remote {

// The kind whose executable is the same file (device and inode) as exePath; Other for any other path,
// the empty one included. A file that was one of them up to a second ago counts as it.
ClientKind ClientKindOf(const ozu::types::string8_t& exePath);

struct OzuRemoteAuthSettings {
    std::uint32_t userUdsLimit = 0;   // connections of non-administrators; one uid may hold half of them
    std::uint32_t adminUdsLimit = 0;  // connections of administrators
};

// The connections open on the control socket at the moment of one admission.
struct ConnectionsStatistics {
    std::uint32_t fromAdminGui = 0;
    std::uint32_t fromAdminMorletTools = 0;
    std::uint32_t fromUsers = 0;   // non-administrators, and peers whose credentials cannot be read
    std::uint32_t fromAdmins = 0;  // administrators but the root agents, and unreadable peers
    std::uint32_t fromRootUxtelvo = 0;
    std::uint32_t fromRootMdrAgent = 0;
    // Of fromUsers, the connections of each uid whose credentials could be read.
    std::map<std::uint32_t, std::uint32_t> fromUserOfUid;

    std::uint32_t FromUser(std::uint32_t uid) const noexcept {
        const auto found = fromUserOfUid.find(uid);
        return found != fromUserOfUid.end() ? found->second : 0;
    }
};

// Counts one open connection of a peer with this uid, administrator or not, running that kind.
void CountConnection(ConnectionsStatistics& statistics, std::uint32_t uid, bool admin,
                     ClientKind kind) noexcept;

// What the kind and the limits say about a new connection.
struct KindDecision {
    enum class Outcome : std::uint8_t {
        Admit,        // trace `text` and the executable path at detail level, admit
        Refuse,       // the failed check `expression` with the message `text`; 0x80000066
        RefuseQuiet,  // `text` at information level only; 0x80000066
        WithinLimit,  // a program of no agent kind within its limit: the control tool or a signature decides
    };
    Outcome outcome;
    const char* text;
    const char* expression;
};

KindDecision DecideByKind(ClientKind kind, std::uint32_t uid, bool admin,
                          const ConnectionsStatistics& statistics,
                          const OzuRemoteAuthSettings& settings) noexcept;

}  // namespace qel::remote
