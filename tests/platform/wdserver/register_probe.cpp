// Asks the watchdog server at the given socket to register this process as the service would, over a
// raw socket: prints the server's answer and exits with its REGISTER_RESULT_ERROR (0 registered),
// or with 10 when the exchange itself failed.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "component/watchdog/source/common/connection.h"
#include "component/watchdog/source/common/message.h"
#include "tests/component/watchdog/source/common/scripted_server.h"

namespace {

using namespace watchdog;

constexpr int kExchangeFailed = 10;

// One whole message with a valid checksum.
bool ReadWhole(int fd, Message& message) {
    return testing::ReadMessage(fd, message) && HasValidChecksum(message);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <socket>\n", argv[0]);
        return kExchangeFailed;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = MakeUnixAddress(argv[1]);
    Message hello;
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !ReadWhole(fd, hello) || TypeOf(hello) != MessageType::HELLO) {
        std::perror("no HELLO from the server");
        return kExchangeFailed;
    }
    const Message request = MakeMessage(MessageType::REGISTER, {{REGISTER_PARENT, kNoId},
                                                                {REGISTER_PONG_TIMEOUT, kDefaultTimeout},
                                                                {REGISTER_ACTIVITY_TIMEOUT, kDefaultTimeout},
                                                                {REGISTER_SHUTDOWN_TIMEOUT, kDefaultTimeout},
                                                                {REGISTER_IS_HEADSHOT_NEEDED, 1},
                                                                {REGISTER_STARTUP_TIMEOUT, kDefaultTimeout}});
    Message result;
    if (::send(fd, &request, sizeof request, MSG_NOSIGNAL) != sizeof request || !ReadWhole(fd, result) ||
        TypeOf(result) != MessageType::REGISTER_RESULT) {
        std::fprintf(stderr, "no REGISTER_RESULT from the server\n");
        return kExchangeFailed;
    }
    std::printf("%s\n", DumpMessage(result).c_str());
    return static_cast<int>(result.params[REGISTER_RESULT_ERROR]);
}
