// The watchdog library against the best a plain program does on the same socket in the same run:
//   - ProcessPing of a registered client with nothing waiting, beside one bare non-blocking recv on the
//     client's own socket (what a timer tick costs when the server has nothing to say);
//   - one 40-byte message sent by one Connection and received by another and back again, beside a raw
//     socketpair ping-pong of 40 bytes.
// The two sides of each pair run in interleaved rounds; each prints the median and the range of its
// rounds (nanoseconds an operation) and the ratio of the medians (library / raw; 1.0 is as fast as raw).
// The tracer takes no level, as a service that does not trace its watchdog link.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "component/watchdog/source/common/client.h"
#include "component/watchdog/source/common/connection.h"
#include "component/watchdog/source/common/message.h"
#include "component/watchdog/source/common/system.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/trace/trace.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace watchdog;

constexpr int kRounds = 21;
constexpr int kOperations = 20000;

struct Figures {
    double median;
    double low;
    double high;
};

Figures Summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Nanoseconds an operation of one batch.
template <class F>
double Batch(F&& operation) {
    const auto start = Clock::now();
    for (int i = 0; i < kOperations; ++i) {
        operation(i);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kOperations;
}

// Rounds of the library's batch and the raw batch, their order swapped every round.
template <class Library, class Raw>
void Compare(const char* title, Library&& library, Raw&& raw) {
    Batch(library);  // warm up caches and the socket buffers
    Batch(raw);
    std::vector<double> ours;
    std::vector<double> plain;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            ours.push_back(Batch(library));
            plain.push_back(Batch(raw));
        } else {
            plain.push_back(Batch(raw));
            ours.push_back(Batch(library));
        }
    }
    const Figures a = Summarize(ours);
    const Figures b = Summarize(plain);
    std::printf(
        "%s\n  library: median %.0f ns, range %.0f-%.0f ns\n  raw:     median %.0f ns, range %.0f-%.0f ns\n"
        "  ratio (library / raw): %.2f\n",
        title, a.median, a.low, a.high, b.median, b.low, b.high, a.median / b.median);
}

// Registers the one client that connects to path and then stays silent with the connection open.
class SilentServer {
public:
    explicit SilentServer(const std::string& path) : m_path(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(path.c_str());
        m_listener.Reset(::socket(AF_UNIX, SOCK_STREAM, 0));
        ::bind(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener.Get(), 1);
        m_thread = std::thread([this] {
            m_peer.Reset(::accept(m_listener.Get(), nullptr, nullptr));
            const Message hello = MakeMessage(MessageType::HELLO, {{HELLO_VERSION, kProtocolVersion}});
            ::send(m_peer.Get(), &hello, sizeof hello, MSG_NOSIGNAL);
            Message request;
            ::recv(m_peer.Get(), &request, sizeof request, MSG_WAITALL);
            const Message result = MakeMessage(MessageType::REGISTER_RESULT, {{REGISTER_RESULT_ID, 1}});
            ::send(m_peer.Get(), &result, sizeof result, MSG_NOSIGNAL);
        });
    }
    ~SilentServer() {
        m_thread.join();
        ::unlink(m_path.c_str());
    }

private:
    std::string m_path;
    ozu::filesystem::UniqueFd m_listener;
    ozu::filesystem::UniqueFd m_peer;
    std::thread m_thread;
};

void PingWithNothingWaiting(const std::string& path) {
    ozu::ITracer* const tracer = ozu::detail::NullTracer::Instance();
    SilentServer server(path);
    const auto system = std::make_shared<System>();
    const ozu::objptr_t<ClientObject> client(ClientObject::Create(tracer, system, path), false);
    if (client->Init(Registration{}, std::make_shared<Connection>(tracer, system, -1)) != ozu::sOk) {
        std::fprintf(stderr, "registration failed\n");
        return;
    }
    std::uint64_t socket = 0;
    client->GetSocket(socket);
    const int fd = static_cast<int>(socket);
    int failures = 0;
    char buffer[kMessageSize];
    Compare(
        "ProcessPing with nothing waiting, beside one non-blocking recv on the same socket",
        [&](int i) { failures += client->ProcessPing(static_cast<std::uint32_t>(i)) != ozu::sOk; },
        [&](int) { failures += ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) != -1; });
    if (failures != 0) {
        std::fprintf(stderr, "%d operations did not do what they should\n", failures);
    }
}

void MessageRoundTrip() {
    ozu::ITracer* const tracer = ozu::detail::NullTracer::Instance();
    const auto system = std::make_shared<System>();
    int ours[2];
    int raw[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, ours);
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, raw);
    for (int fd : {ours[0], ours[1], raw[0], raw[1]}) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    Connection a(tracer, system, ours[0]);
    Connection b(tracer, system, ours[1]);
    int failures = 0;
    Message message = MakeMessage(MessageType::PONG);
    Message received;
    SteadyTime at;
    char bytes[kMessageSize] = {};
    Compare(
        "one 40-byte message there and back through two Connections, beside a raw socketpair ping-pong",
        [&](int i) {
            message.params[PONG_ACTIVITY_NUMBER] = static_cast<std::uint32_t>(i);
            failures += !a.Send(message, at);
            failures += b.Receive(received, at) != ReceiveResult::RECEIVED;
            failures += !b.Send(received, at);
            failures += a.Receive(received, at) != ReceiveResult::RECEIVED;
        },
        [&](int i) {
            bytes[4] = static_cast<char>(i);
            failures += ::send(raw[0], bytes, sizeof bytes, MSG_NOSIGNAL) != sizeof bytes;
            failures += ::recv(raw[1], bytes, sizeof bytes, 0) != sizeof bytes;
            failures += ::send(raw[1], bytes, sizeof bytes, MSG_NOSIGNAL) != sizeof bytes;
            failures += ::recv(raw[0], bytes, sizeof bytes, 0) != sizeof bytes;
        });
    ::close(raw[0]);
    ::close(raw[1]);
    if (failures != 0) {
        std::fprintf(stderr, "%d operations did not do what they should\n", failures);
    }
}

}  // namespace

int main() {
    const std::string path = "/tmp/vorn-watchdog-bench-" + std::to_string(::getpid());
    std::printf("%d rounds of %d operations each\n", kRounds, kOperations);
    PingWithNothingWaiting(path);
    MessageRoundTrip();
    return 0;
}
