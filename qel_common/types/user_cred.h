#pragma once

// The peer of a control connection as the service sees it, and the product's role bits. Calls made
// inside the service carry no credential (an empty ozu::optional_t<UserCred>).

#include <cstdint>

#include "ozu/strings/string.h"

namespace ozu::detail {
class TraceStream;
}

namespace qel {

// Bit mask of product roles; a credential may hold several bits, or none.
struct Role {
    enum Type : std::uint32_t {
        Admin = 1,
        User = 2,
        Auditor = 4,
    };
};

struct UserCred {
    std::uint32_t uid = 0;            // user id of the peer process
    ozu::types::string16_t userName;  // empty when the user lookup failed
    std::int32_t pid = 0;             // process id of the peer
    Role::Type role = Role::Type{};   // the peer user's role bits
};

// The trace form: "uid:1000, username: alice, pid: 4242, role: 2".
ozu::detail::TraceStream& operator<<(ozu::detail::TraceStream& stream, const UserCred& cred) noexcept;

}  // namespace qel
