// A peer of the running service's control socket for the sandbox tests: it speaks just enough of the
// transport to learn whether it was admitted, and then misbehaves in one of the ways a hostile local user
// would. Usage: control_socket_peer <socket> <mode> [arguments]
//   ping                  one connection and its first call; exit 0 answered, 4 answered with a failure,
//                         3 refused (closed or reset unanswered), 2 no connection
//   hold <n>              n admitted connections, held until standard input ends
//   announce <n> <length> [<sent>]
//                         n admitted connections, each announcing a call frame of <length> bytes of which
//                         it sends the first <sent> (0 by default) and no more, held until standard input
//                         ends; then tells how many of them the service had closed
//   subscribe <n>         n connections, each subscribed to every event with a receiver that this process
//                         serves, held until standard input ends (the test may stop the process meanwhile)
//   shared                one connection of this process whose first call a forked child makes; the exit
//                         status is that of ping for the child's call
// Every mode but ping prints one line "<admitted> <refused>" once its connections are made, and the
// announce mode "closed <count>" at its end.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ozu/object/object.h"
#include "qel_common/transport/wire.h"
#include "remote/remote_interfaces/event_interfaces.h"
#include "tests/support/transport_client.h"

namespace {

using platform::transport::FrameHeader;
using platform::transport::FrameKind;
using platform::transport::kHeaderSize;

enum Outcome { kAnswered = 0, kNoConnection = 2, kRefused = 3, kAnsweredFailure = 4 };

bool SendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

int Connect(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

Outcome Ping(int fd) {
    std::int32_t result = 0;
    if (!vorn_test::MakeFirstCall(fd, result)) {
        return kRefused;
    }
    return result == 0 ? kAnswered : kAnsweredFailure;
}

void WaitForEndOfInput() {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
}

// Whether the service has closed fd (its end shut down or reset).
bool ClosedByPeer(int fd) {
    pollfd state{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// n pinged connections; the admitted ones stay open.
std::vector<int> Admitted(const char* path, int n, int& refused) {
    std::vector<int> kept;
    refused = 0;
    for (int i = 0; i < n; ++i) {
        const int fd = Connect(path);
        if (fd >= 0 && Ping(fd) == kAnswered) {
            kept.push_back(fd);
            continue;
        }
        ++refused;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return kept;
}

int Announce(const char* path, int n, uint32_t length, size_t sent) {
    int refused = 0;
    std::vector<int> kept = Admitted(path, n, refused);
    const std::vector<uint8_t> payload(std::min<size_t>(sent, length - (kHeaderSize - sizeof(uint32_t))),
                                       0xA5);
    FrameHeader header;
    header.kind = FrameKind::Call;
    header.callId = 2;
    header.iid = ozu::IidOf<ozu::IServiceLocator>();
    header.slot = 3;
    header.length = length;
    for (const int fd : kept) {
        (void)(SendAll(fd, &header, kHeaderSize) && SendAll(fd, payload.data(), payload.size()));
    }
    std::printf("%zu %d\n", kept.size(), refused);
    std::fflush(stdout);
    WaitForEndOfInput();
    int closed = 0;
    for (const int fd : kept) {
        closed += ClosedByPeer(fd) ? 1 : 0;
    }
    std::printf("closed %d\n", closed);
    std::fflush(stdout);
    return 0;
}

// A receiver that takes every event and forgets it.
class Receiver : public ozu::object::Ifaces<qel::IRemoteEventsReceiver> {
public:
    result_t OnMessageReceive(const qel::Event&) override { return ozu::sOk; }
    result_t GetReceiverName(ozu::types::string16_t& name) const override {
        name = u"control_socket_peer";
        return ozu::sOk;
    }
};

int Subscribe(const char* path, int n) {
    using ozu::objptr_t;
    vorn_test::TransportClient client;
    if (OZU_FAILED(client.Start())) {
        return kNoConnection;
    }
    struct Subscription {
        objptr_t<ozu::IORPCConnection> connection;
        objptr_t<qel::IRemoteEventsSubscription> events;
    };
    std::vector<Subscription> subscriptions;
    const objptr_t<Receiver> receiver(ozu::detail::ObjectImpl<Receiver, ozu::abi_v2_allocator>::Create(),
                                      false);
    int refused = 0;
    for (int i = 0; i < n; ++i) {
        Subscription subscription;
        objptr_t<ozu::IServiceLocator> remote;
        if (OZU_SUCCEEDED(client.Connect(path, subscription.connection)) &&
            OZU_SUCCEEDED(subscription.connection->GetServiceLocator(remote.Ref())) &&
            OZU_SUCCEEDED(ozu::GetInterface(remote, subscription.events.Ref())) &&
            OZU_SUCCEEDED(subscription.events->Subscribe(receiver.get(), qel::EventFilter{}, {}))) {
            subscriptions.push_back(std::move(subscription));
        } else {
            ++refused;
        }
    }
    std::printf("%zu %d\n", subscriptions.size(), refused);
    std::fflush(stdout);
    WaitForEndOfInput();
    for (auto& subscription : subscriptions) {
        subscription.events.reset();
        subscription.connection->Close();
    }
    subscriptions.clear();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return kNoConnection;
    }
    const char* path = argv[1];
    const std::string mode = argv[2];
    const int count = argc > 3 ? std::atoi(argv[3]) : 1;
    if (mode == "ping") {
        const int fd = Connect(path);
        return fd < 0 ? kNoConnection : Ping(fd);
    }
    if (mode == "hold") {
        int refused = 0;
        const std::vector<int> kept = Admitted(path, count, refused);
        std::printf("%zu %d\n", kept.size(), refused);
        std::fflush(stdout);
        WaitForEndOfInput();
        return 0;
    }
    if (mode == "announce" && argc > 4) {
        return Announce(path, count, static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                        argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 0);
    }
    if (mode == "subscribe") {
        return Subscribe(path, count);
    }
    if (mode == "shared") {
        const int fd = Connect(path);
        if (fd < 0) {
            return kNoConnection;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            _exit(Ping(fd));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : kNoConnection;
    }
    return kNoConnection;
}
