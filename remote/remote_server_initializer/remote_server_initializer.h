#pragma once

// qel::remote::RemoteServerInitializer: opens the service's control channel. Initialize registers the
// peer admission, hands the carried interfaces to the transport, starts the transport's server on the
// control socket (an entry left at the path by an earlier run is removed first) and lets every local
// user connect to the socket, admission then deciding; the destructor stops the server before it
// withdraws the admission, so no connection is ever accepted unchecked.
//
// Owned by the service host and used on its thread only. REQUIRES: a locator that gives the allocator,
// the tracer, the transport component, its table of carried interfaces and the server factory.

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "qel_common/transport/transport_interfaces.h"

namespace qel::remote {

class RemoteServerInitializer : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>, ozu::NonCopyable {
public:
    // Throws ozu::GetInterfaceException without an allocator or a tracer.
    explicit RemoteServerInitializer(ozu::IServiceLocator* locator);
    ~RemoteServerInitializer();

    // 0 when the server runs; a failure otherwise (what was acquired stays held until the destructor).
    // Throws std::runtime_error "Cannot initialize transport" without the transport. Called once.
    result_t Initialize(const ozu::types::basic_string_t<char>& socketPath);

private:
    result_t RegisterAdmission();
    void AcquireTransport();
    // Removes whatever entry is at the path, a final symbolic link itself; 0 when nothing is left.
    result_t RemoveStaleSocket(const ozu::types::string8_t& socketPath);

    ozu::objptr_t<ozu::remoting::IORPCServer> m_server;
    ozu::objptr_t<ozu::remoting::ITransportActivation> m_transportActivation;
};

}  // namespace qel::remote
