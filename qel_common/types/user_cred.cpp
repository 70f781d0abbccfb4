/*
 * Formats a peer's credential for trace output.
 */
#include "qel_common/types/user_cred.h"

#include "ozu/trace/trace.h"

namespace qel {

ozu::detail::TraceStream& operator<<(ozu::detail::TraceStream& stream, const UserCred& cred) noexcept {
    // The cast prints the role mask as a number: Admin with Auditor gives 5.
    return stream << "uid:" << cred.uid << ", username: " << cred.userName << ", pid: " << cred.pid
                  << ", role: " << static_cast<std::uint32_t>(cred.role);
}

}  // namespace qel
