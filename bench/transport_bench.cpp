// The transport against the best a plain program does over the same kind of socket in the same run:
// the round trip of a small call (one integer in, one out) beside a raw AF_UNIX ping-pong of the same
// bytes, and the call rate of 8 client connections beside 8 raw ping-pong pairs, in interleaved rounds.
// A third side is the raw ping-pong whose server reads as the transport's server does, each read with
// the writer's credentials (SO_PASSCRED and recvmsg), which shows what that check costs by itself.
// Prints each side's median and range and the ratios (1.0 is as fast as raw).
//
//   transport_bench [rounds]           (default 15)
//   transport_bench ROUNDS SIDE        one side alone (raw, raw+cred or transport), for perf and strace
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ozu/object/object.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/transport/transport.h"
#include "qel_common/transport/marshal.h"
#include "qel_common/transport/transport_interfaces.h"

namespace bench {

// The small call: one integer in, one out.
class IAdder : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x7E57BE01);
    virtual result_t Add(uint32_t value, uint32_t& sum) = 0;

protected:
    ~IAdder() = default;
};

}  // namespace bench

#define BENCH_ADDER_METHODS(M) M(Add, (uint32_t value, uint32_t & sum), (value, sum))
OZU_REMOTE_INTERFACE(bench::IAdder, BENCH_ADDER_METHODS);

namespace {

using bench::IAdder;
using Clock = std::chrono::steady_clock;
using ozu::objptr_t;

class Adder : public ozu::object::Ifaces<IAdder> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    result_t Add(uint32_t value, uint32_t& sum) override {
        sum = value + 1;
        return ozu::sOk;
    }
};

class Locator : public ozu::object::Ifaces<ozu::IServiceLocator> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    Locator() { ozu::CreateInstance(nullptr, m_adder.Ref()); }
    result_t GetService(ozu::iid_t iid, uint32_t, void** out) override {
        return iid == ozu::IidOf<IAdder>() ? m_adder->QueryInterface(iid, out) : ozu::eNoInterface;
    }

private:
    objptr_t<Adder> m_adder;
};

class Callback : public ozu::object::Ifaces<ozu::remoting::IORPCServerCallback> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    Callback() { ozu::CreateInstance(nullptr, m_locator.Ref()); }
    result_t OnTimeout() override { return ozu::sOk; }
    result_t OnEstablished(ozu::IORPCConnection* connection) override {
        objptr_t<ozu::remoting::IORPCConnectionAccessControl> access;
        ozu::query_interface_cast(connection, access.Ref());
        return access->SetServiceLocator(m_locator.get());
    }
    result_t OnClosed(ozu::IORPCConnection*) override { return ozu::sOk; }

private:
    objptr_t<Locator> m_locator;
};

// The sizes of the transport's frames for Add: header and argument; header, result and sum.
constexpr size_t kRequestBytes = 28 + 4;
constexpr size_t kReplyBytes = 28 + 4 + 4;

bool ReadAll(int fd, uint8_t* data, size_t size) {
    for (size_t got = 0; got < size;) {
        const ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

int Listen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 16);
    return fd;
}

int Dial(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return fd;
}

// Reads size bytes, each read with the writer's credentials.
bool ReadAllWithCredentials(int fd, uint8_t* data, size_t size) {
    for (size_t got = 0; got < size;) {
        iovec into{data + got, size - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &into;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// Raw ping-pong over `pairs` connections of one listener, `calls` round trips each; seconds taken. With
// credentials, the server reads as the transport's does.
double RawPingPong(const std::string& path, int pairs, int calls, bool credentials = false) {
    const int listener = Listen(path);
    std::vector<int> clients;
    std::vector<std::thread> servers;
    for (int i = 0; i < pairs; ++i) {
        clients.push_back(Dial(path));
        const int served = ::accept(listener, nullptr, nullptr);
        if (credentials) {
            const int on = 1;
            ::setsockopt(served, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        }
        servers.emplace_back([served, credentials] {
            uint8_t request[kRequestBytes];
            uint8_t reply[kReplyBytes] = {};
            while (credentials ? ReadAllWithCredentials(served, request, sizeof(request))
                               : ReadAll(served, request, sizeof(request))) {
                ::send(served, reply, sizeof(reply), MSG_NOSIGNAL);
            }
            ::close(served);
        });
    }
    const auto start = Clock::now();
    std::vector<std::thread> callers;
    for (int client : clients) {
        callers.emplace_back([client, calls] {
            uint8_t request[kRequestBytes] = {};
            uint8_t reply[kReplyBytes];
            for (int i = 0; i < calls; ++i) {
                ::send(client, request, sizeof(request), MSG_NOSIGNAL);
                ReadAll(client, reply, sizeof(reply));
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int client : clients) {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
    for (auto& server : servers) {
        server.join();
    }
    ::close(listener);
    ::unlink(path.c_str());
    return seconds;
}

struct TransportRig {
    objptr_t<platform::RootLocator> root;
    objptr_t<ozu::remoting::ITransportActivation> activation;
    objptr_t<ozu::remoting::IORPCServer> server;
    std::string path;

    explicit TransportRig(std::string socketPath) : path(std::move(socketPath)) {
        platform::CreateRootLocator(root.Ref());
        objptr_t<ozu::IAllocator> allocator;
        platform::CreateHeapAllocator(allocator.Ref());
        root->Register(allocator);
        platform::transport::AddTransportServices(*root);
        objptr_t<ozu::remoting::ICarriedInterfaces> carried;
        ozu::GetInterface(root, carried.Ref());
        const ozu::remoting::InterfaceInfo* const adder[] = {&ozu::remoting::InterfaceOf<IAdder>()};
        carried->Carry(adder, 1);
        objptr_t<ozu::remoting::ITransportComponent> component;
        ozu::GetInterface(root, component.Ref());
        ozu::query_interface_cast(component, activation.Ref());
        objptr_t<ozu::remoting::IORPCServerFactory> factory;
        ozu::GetInterface(root, factory.Ref());
        ozu::remoting::ORPCServerSettings settings;
        settings.path = ozu::types::string8_t(path.c_str());
        ::unlink(path.c_str());
        factory->CreateNonBlockingServer(utils::MakeAnyptr(settings), server.Ref());
        objptr_t<Callback> callback;
        ozu::CreateInstance(nullptr, callback.Ref());
        server->Start(callback.get(), 0);
    }

    ~TransportRig() {
        server->Stop();
        activation->Deactivate();
        ::unlink(path.c_str());
    }

    struct Client {
        objptr_t<ozu::IORPCConnection> connection;
        objptr_t<IAdder> adder;
    };

    Client Connect() {
        Client client;
        objptr_t<ozu::remoting::IORPCConnectionFactory> factory;
        ozu::GetInterface(root, factory.Ref());
        ozu::remoting::ConnectionSettings settings;
        settings.address = ozu::types::string8_t(path.c_str());
        factory->CreateRemoteRpc(utils::MakeAnyptr(settings), client.connection.Ref());
        objptr_t<ozu::IServiceLocator> remote;
        client.connection->GetServiceLocator(remote.Ref());
        ozu::GetInterface(remote, client.adder.Ref());
        return client;
    }
};

// `clients` connections making `calls` calls each at once; seconds taken.
double TransportCalls(TransportRig& rig, int clients, int calls) {
    std::vector<TransportRig::Client> connections;
    for (int i = 0; i < clients; ++i) {
        connections.push_back(rig.Connect());
    }
    const auto start = Clock::now();
    std::vector<std::thread> callers;
    bool failed = false;
    for (auto& client : connections) {
        callers.emplace_back([&client, calls, &failed] {
            uint32_t sum = 0;
            for (int i = 0; i < calls; ++i) {
                if (client.adder->Add(static_cast<uint32_t>(i), sum) != ozu::sOk ||
                    sum != static_cast<uint32_t>(i) + 1) {
                    failed = true;
                }
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& client : connections) {
        client.adder.reset();
        client.connection->Close();
    }
    if (failed) {
        std::fprintf(stderr, "a call failed\n");
    }
    return seconds;
}

struct Figures {
    std::vector<double> raw;
    std::vector<double> checked;  // raw, read with the writer's credentials
    std::vector<double> transport;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrintSide(const char* side, const char* unit, const std::vector<double>& values) {
    std::printf("  %-31s median %10.2f %-7s  range %10.2f to %10.2f\n", side, Median(values), unit,
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

}  // namespace

// One side alone: one connection's calls, then kConnections' at once, for each round; no figures.
int RunSide(const std::string& side, const std::string& base, int rounds, int calls, int connections) {
    if (side == "transport") {
        TransportRig rig(base + "-transport");
        for (int round = 0; round < rounds; ++round) {
            TransportCalls(rig, 1, calls);
            TransportCalls(rig, connections, calls);
        }
        return 0;
    }
    if (side != "raw" && side != "raw+cred") {
        std::fprintf(stderr, "unknown side '%s': raw, raw+cred or transport\n", side.c_str());
        return 2;
    }
    for (int round = 0; round < rounds; ++round) {
        RawPingPong(base + "-raw", 1, calls, side == "raw+cred");
        RawPingPong(base + "-raw", connections, calls, side == "raw+cred");
    }
    return 0;
}

// Raw and transport rounds alternate, so that both see the same load of the machine; each figure is
// the median of its rounds, with their range, and each ratio also the median of the rounds' own.
int main(int argc, char** argv) {
    const std::string base = "/tmp/vorn-transport-bench-" + std::to_string(::getpid());
    constexpr int kCalls = 10000;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    constexpr int kConnections = 8;
    if (argc > 2) {
        return RunSide(argv[2], base, rounds, kCalls, kConnections);
    }
    TransportRig rig(base + "-transport");

    TransportCalls(rig, 1, 2000);  // warm up threads and caches
    Figures one;
    Figures many;
    const double total = double{kCalls} * kConnections;
    // Each round runs the three sides one after the other, starting with another side each round, so
    // that no side always follows the same one.
    const auto onePhase = [&](int side) {
        switch (side) {
            case 0:
                one.raw.push_back(RawPingPong(base + "-raw", 1, kCalls) / kCalls * 1e6);
                break;
            case 1:
                one.checked.push_back(RawPingPong(base + "-raw", 1, kCalls, true) / kCalls * 1e6);
                break;
            default:
                one.transport.push_back(TransportCalls(rig, 1, kCalls) / kCalls * 1e6);
        }
    };
    const auto manyPhase = [&](int side) {
        switch (side) {
            case 0:
                many.raw.push_back(total / RawPingPong(base + "-raw", kConnections, kCalls));
                break;
            case 1:
                many.checked.push_back(total / RawPingPong(base + "-raw", kConnections, kCalls, true));
                break;
            default:
                many.transport.push_back(total / TransportCalls(rig, kConnections, kCalls));
        }
    };
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            onePhase((round + i) % 3);
        }
        for (int i = 0; i < 3; ++i) {
            manyPhase((round + i) % 3);
        }
    }
    // The ratio of each round's neighbouring phases, which saw nearly the same load.
    const auto paired = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> ratios;
        for (size_t i = 0; i < a.size(); ++i) {
            ratios.push_back(a[i] / b[i]);
        }
        return ratios;
    };
    std::printf("round trip of one connection, %d interleaved rounds of %d calls:\n", rounds, kCalls);
    PrintSide("raw", "us", one.raw);
    PrintSide("raw+cred", "us", one.checked);
    PrintSide("transport", "us", one.transport);
    std::printf("  ratio (transport / raw, medians): %.2f   (raw+cred / raw: %.2f)\n",
                Median(one.transport) / Median(one.raw), Median(one.checked) / Median(one.raw));
    PrintSide("per round, transport / raw", "", paired(one.transport, one.raw));
    PrintSide("per round, transport / raw+cred", "", paired(one.transport, one.checked));
    PrintSide("per round, raw+cred / raw", "", paired(one.checked, one.raw));
    std::printf("%d connections at once, %d interleaved rounds of %d calls each:\n", kConnections, rounds,
                kCalls);
    PrintSide("raw", "calls/s", many.raw);
    PrintSide("raw+cred", "calls/s", many.checked);
    PrintSide("transport", "calls/s", many.transport);
    std::printf("  ratio (raw / transport calls per second, medians): %.2f   (raw / raw+cred: %.2f)\n",
                Median(many.raw) / Median(many.transport), Median(many.raw) / Median(many.checked));
    PrintSide("per round, raw / transport", "", paired(many.raw, many.transport));
    PrintSide("per round, raw+cred / transport", "", paired(many.checked, many.transport));
    PrintSide("per round, raw / raw+cred", "", paired(many.raw, many.checked));
    std::ifstream load("/proc/loadavg");
    std::string average;
    std::getline(load, average);
    std::printf("load average: %s\n", average.c_str());
    return 0;
}
