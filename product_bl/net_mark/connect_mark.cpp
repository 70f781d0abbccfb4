/*
 * Takes the place of the platform's connect for the process: it marks the socket if a mark is
 * configured, then passes the call on.
 */
#include "product_bl/net_mark/connect_mark.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace qel::net_mark {
namespace {

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

// Kept apart from the value so that a configured mark of 0 is still applied.
std::atomic<bool> g_marking{false};
std::atomic<std::uint32_t> g_mark{0};

ConnectFunction NextConnect() noexcept {
    // RTLD_NEXT searches after this object; finding our own connect would recurse without end. The
    // static makes the lookup happen once, also under concurrent first calls.
    static const auto next = reinterpret_cast<ConnectFunction>(::dlsym(RTLD_NEXT, "connect"));
    return next;
}

}  // namespace

void SetConnectMark(std::optional<std::uint32_t> mark) noexcept {
    // Value before flag, so that a connect seeing the flag newly set reads its mark.
    g_mark.store(mark.value_or(0));
    g_marking.store(mark.has_value());
}

}  // namespace qel::net_mark

extern "C" __attribute__((visibility("default"))) int connect(int socket, const sockaddr* address,
                                                              socklen_t length) {
    using namespace qel::net_mark;
    const ConnectFunction next = NextConnect();
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if (g_marking.load()) {
        const std::uint32_t mark = g_mark.load();
        // A socket that cannot carry the mark would bypass nothing and be blocked later: fail now.
        if (::setsockopt(socket, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0) {
            return -1;
        }
    }
    return next(socket, address, length);
}
