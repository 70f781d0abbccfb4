#pragma once
// A client of the service's control socket with the least of the platform that a client needs: the
// root locator with the heap allocator, the binary serializer, the meta-information services with the
// settings records (task records carry their settings) and the transport. For the benchmarks and the
// sandbox tests that call the service's interfaces themselves. One thread; the connection is the
// client's for its lifetime.

#include <cstdio>
#include <cstdlib>

#include "ozu/object/object.h"
#include "ozu/rtl/object.h"
#include "qel_common/transport/transport_interfaces.h"
#include "tests/support/transport_client.h"

namespace vorn_test {

class ControlClient {
public:
    // Connects to the socket; Connected() tells whether that worked.
    explicit ControlClient(const char* socket = "/var/run/bl4control");
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool Connected() const { return m_remote != nullptr; }
    // Why the client is not connected: the set-up's, the connection's or the service's answer.
    result_t ConnectResult() const { return m_connectResult; }
    // The service's locator for this connection; null when not connected.
    ozu::IServiceLocator* Remote() const noexcept { return m_remote.get(); }

    // The interface from the connection's locator.
    template <class I>
    result_t Get(ozu::objptr_t<I>& out) const {
        return Connected() ? ozu::GetInterface(m_remote, out.Ref()) : ozu::eNoInterface;
    }

private:
    TransportClient m_transport;
    ozu::objptr_t<ozu::IORPCConnection> m_connection;
    ozu::objptr_t<ozu::IServiceLocator> m_remote;
    result_t m_connectResult = ozu::eFail;
};

// For the small client programs of the sandbox tests, which print each value they report as a
// "name=value" line.

// Prints "name=0x" and the result in eight hex digits.
inline void PrintResult(const char* name, result_t result) {
    std::printf("%s=0x%08x\n", name, static_cast<unsigned>(result));
}

// The service's interface I; a service that does not give it ends the program with status 3, after a
// "fetch=" line with the locator's code.
template <class I>
ozu::objptr_t<I> FetchOrExit(ozu::IServiceLocator* remote) {
    ozu::objptr_t<I> service;
    if (const result_t r = ozu::GetInterface(remote, service.Ref()); OZU_FAILED(r)) {
        PrintResult("fetch", r);
        std::fflush(stdout);
        std::_Exit(3);
    }
    return service;
}

// The main of a client program: connects to the control socket and runs the command of argv[1] as run
// does, whose status it returns; 1 without a command, 2 when the service cannot be reached.
int RunClientProgram(int argc, char** argv, int (*run)(ozu::IServiceLocator* remote, int argc, char** argv));

}  // namespace vorn_test
