#pragma once

// The control tool's end of the control connection: opens a transport connection to the service's
// socket and hands out the service's remote locator. Owned by the run for one command and used on its
// thread only. REQUIRES: the transport is activated in the locator given to the constructor.

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/transport/transport_interfaces.h"

namespace qel::remote {

class OzuRemoteClientInitializer {
public:
    // Takes the tracer and the connection factory from the locator and hands the carried interfaces to
    // its transport; throws ozu::CheckResultFailedException when any of them is missing.
    explicit OzuRemoteClientInitializer(ozu::IServiceLocator* locator);
    // Closes the connection, if one is open.
    ~OzuRemoteClientInitializer();
    OzuRemoteClientInitializer(const OzuRemoteClientInitializer&) = delete;
    OzuRemoteClientInitializer& operator=(const OzuRemoteClientInitializer&) = delete;

    // Connects to the service's socket at socketPath.
    result_t Initialize(const ozu::types::string8_t& socketPath);
    // Opens a new connection to the settings' address; on success it replaces the one held before.
    result_t Connect();
    // The service's locator without a new reference, valid while the client lives; null until
    // connected.
    ozu::IServiceLocator* GetRemoteServiceLocator() const noexcept { return m_remoteLocator.get(); }

private:
    ozu::objptr_t<ozu::remoting::IORPCConnectionFactory> m_factory;
    ozu::objptr_t<ozu::IORPCConnection> m_connection;
    ozu::objptr_t<ozu::IServiceLocator> m_remoteLocator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::remoting::ConnectionSettings m_settings;
};

}  // namespace qel::remote
