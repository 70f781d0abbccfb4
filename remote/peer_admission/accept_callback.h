#pragma once

// Admission of the UNIX-domain connections that the service process accepts. The process exports its
// own `accept`, which every library loaded into it calls instead of the system's; for a connection
// accepted on a UNIX-domain listener it asks the registered qel::IAcceptCallback, and a refused
// connection is reset and closed before the caller sees it.
//
// The callback slot may be set and cleared from any thread; a call in progress keeps the callback it
// started with alive. The admitted-peer hand-over is per thread: admission and the connection's
// establishment run on the accepting thread, one connection after the other.

#include <sys/socket.h>

#include <memory>

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "remote/remote_auth/client_kind.h"

namespace qel {

class IAcceptCallback : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xAB8BB91F);

    // 0 or more admits newFd, a negative result refuses it. Runs on the thread that called accept.
    virtual result_t OnAccept(int listenFd, int newFd) = 0;

protected:
    ~IAcceptCallback() = default;
};

// Registers callback (with a reference of its own) in place of the previous one, which is released;
// null empties the slot. While it is empty every UNIX-domain connection is accepted unchecked.
void SetAcceptCallback(IAcceptCallback* callback) noexcept;

namespace remote {

// Admission marks the peer credentials it left in g_lastUcred as belonging to the connection it has
// just admitted, with the kind of client it found the peer to be and the product groups it read for the
// decision (null when it read none), so that the connection's roles come from the same reading; anything
// else on the thread (a refusal, a new admission) clears the mark first.
void MarkPeerAdmitted(ClientKind kind, std::shared_ptr<const tools::ProductGroups> groups = nullptr) noexcept;
void ClearPeerAdmitted() noexcept;
// The credentials, kind and groups of the connection admitted last on this thread, once: true and all
// filled when admission marked them, false (all untouched) when there is nothing admitted to take.
bool TakeAdmittedPeer(ucred& peer, ClientKind& kind,
                      std::shared_ptr<const tools::ProductGroups>& groups) noexcept;
bool TakeAdmittedPeer(ucred& peer, ClientKind& kind) noexcept;

}  // namespace remote
}  // namespace qel
