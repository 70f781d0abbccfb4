/*
 * Places the product's check between the system's accept and the code that called it: a connection
 * is first accepted for real, then let through or refused by the address family of its listener.
 * On a UNIX-domain listener the registered callback decides. Its admission code leaves a mark in
 * this thread's variables, which the connection's establishment takes once before the thread
 * accepts the next one. The callback slot is shared by the threads under a mutex; the mark needs
 * no lock.
 */
#include "remote/peer_admission/accept_callback.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "remote/remote_auth/access_record.h"

namespace qel {
namespace {

using AcceptFunction = int (*)(int, sockaddr*, socklen_t*);

std::mutex g_callbackMutex;
IAcceptCallback* g_acceptCallback = nullptr;  // one reference, under g_callbackMutex

thread_local bool g_peerAdmitted = false;
thread_local std::shared_ptr<const tools::ProductGroups> g_admittedGroups;
thread_local remote::ClientKind g_admittedKind = remote::ClientKind::Other;

ozu::objptr_t<IAcceptCallback> CurrentCallback() noexcept {
    const std::lock_guard lock(g_callbackMutex);
    // The reference is taken while the lock is held, so SetAcceptCallback cannot release the
    // callback between the read of the pointer and the count going up.
    return ozu::objptr_t<IAcceptCallback>(g_acceptCallback);
}

// The system's accept, found once per process.
AcceptFunction SystemAccept() noexcept {
    static const auto next = reinterpret_cast<AcceptFunction>(::dlsym(RTLD_NEXT, "accept"));
    return next;
}

// Resets the connection (linger on, zero seconds) and closes it; the caller sees -1 and `error`.
int Refuse(int newFd, int error) noexcept {
    const linger reset{1, 0};
    (void)::setsockopt(newFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    (void)::close(newFd);
    // Set last, because close may overwrite errno.
    errno = error;
    return -1;
}

}  // namespace

void SetAcceptCallback(IAcceptCallback* callback) noexcept {
    if (callback != nullptr) {
        // Counted before the swap, so that registering the callback already in the slot does not
        // destroy it when the previous reference goes.
        callback->AddRef();
    }
    IAcceptCallback* previous = nullptr;
    {
        const std::lock_guard lock(g_callbackMutex);
        previous = g_acceptCallback;
        g_acceptCallback = callback;
    }
    // Released outside the lock: the last release destroys the callback, which may trace.
    ozu::ReleaseInterface(previous);
}

namespace remote {

void MarkPeerAdmitted(ClientKind kind, std::shared_ptr<const tools::ProductGroups> groups) noexcept {
    g_peerAdmitted = true;
    g_admittedKind = kind;
    g_admittedGroups = std::move(groups);
}

void ClearPeerAdmitted() noexcept {
    g_peerAdmitted = false;
    g_admittedGroups.reset();
}

bool TakeAdmittedPeer(ucred& peer, ClientKind& kind,
                      std::shared_ptr<const tools::ProductGroups>& groups) noexcept {
    if (!g_peerAdmitted) {
        return false;
    }
    g_peerAdmitted = false;
    // Copied at the taking, not at the marking: g_lastUcred must still hold the admitted peer at
    // this point.
    peer = g_lastUcred;
    kind = g_admittedKind;
    groups = std::move(g_admittedGroups);
    g_admittedGroups.reset();
    return true;
}

bool TakeAdmittedPeer(ucred& peer, ClientKind& kind) noexcept {
    std::shared_ptr<const tools::ProductGroups> groups;
    return TakeAdmittedPeer(peer, kind, groups);
}

}  // namespace remote
}  // namespace qel

extern "C" __attribute__((visibility("default"))) int accept(int listenFd, sockaddr* address,
                                                             socklen_t* addressLength) {
    const qel::AcceptFunction systemAccept = qel::SystemAccept();
    if (systemAccept == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int newFd = systemAccept(listenFd, address, addressLength);
    if (newFd < 0) {
        return -1;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // The listener's own address tells the family, since the caller may pass a null address.
    if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        return qel::Refuse(newFd, errno);
    }
    switch (local.ss_family) {
        case AF_INET:
        case AF_INET6:
            return newFd;
        case AF_UNIX: {
            const ozu::objptr_t<qel::IAcceptCallback> callback = qel::CurrentCallback();
            if (!callback) {
                return newFd;
            }
            return OZU_SUCCEEDED(callback->OnAccept(listenFd, newFd)) ? newFd : qel::Refuse(newFd, EACCES);
        }
        // A listener of another family has no rule here, so its connections are refused.
        default:
            return qel::Refuse(newFd, EACCES);
    }
}
