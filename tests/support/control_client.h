#pragma once
// A program's connection to the running service over the control socket, with the least local services
// that remote calls need: an allocator, the binary serializer, the meta information of the settings
// records (which settings structures arrive by) and the transport. For the small clients of the tests and
// benchmarks; one thread.

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "remote/transport_interfaces/transport_interfaces.h"

namespace vorn_test {

class ControlClient {
public:
    // Sets the services up and connects to socket; Remote() is null when either failed.
    explicit ControlClient(const char* socket = "/var/run/bl4control");
    // Closes the connection and stops the transport.
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // The service's locator for this connection.
    ozu::IServiceLocator* Remote() const noexcept { return m_remote.get(); }

private:
    ozu::objptr_t<platform::RootLocator> m_root;
    ozu::objptr_t<ozu::remoting::ITransportActivation> m_activation;
    ozu::objptr_t<ozu::IORPCConnection> m_connection;
    ozu::objptr_t<ozu::IServiceLocator> m_remote;
};

}  // namespace vorn_test
