/*
 * Opens the connection to the service and keeps it together with the service's locator. The
 * constructor gathers what the later steps need, Initialize stores the address and connects, and
 * Connect can be called again to replace the connection. Both stored objects change only once the
 * new connection has delivered its locator, so a failed attempt leaves the earlier pair in use.
 */
#include "control/remote_client/remote_client_initializer.h"

#include "ozu/exceptions/exceptions.h"
#include "remote/remote_interfaces/carried_interfaces.h"

namespace qel::remote {
namespace {

// The expressions that the failed-check lines of the connection name; administrators' tools look for
// them as they stand.
constexpr char kCreateConnectionCheck[] =
    "m_factory->CreateRemoteRpc( utils::MakeAnyptr<ozu::remoting::ConnectionSettings>(m_settings), "
    "connection.Ref())";
constexpr char kRemoteLocatorCheck[] = "connection->GetServiceLocator(remoteSl.Ref())";

}  // namespace

// An exception here leaves no object, so the destructor does not run; the members filled so far
// are released by their own destructors.
OzuRemoteClientInitializer::OzuRemoteClientInitializer(ozu::IServiceLocator* locator) {
    OZU_CHECK_RESULT(ozu::GetInterface(locator, m_tracer.Ref()), "Cannot get tracer");
    OZU_CHECK_RESULT(ozu::GetInterface(locator, m_factory.Ref()), "Cannot create connection factory");
    OZU_CHECK_RESULT(CarryInterfaces(locator), "Cannot hand the carried interfaces to the transport");
}

OzuRemoteClientInitializer::~OzuRemoteClientInitializer() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    if (m_connection) {
        m_connection->Close();
    }
    // The members go in the reverse order of their declaration, the connection before the factory
    // that created it.
    m_tracer.reset();
    m_remoteLocator.reset();
    m_connection.reset();
    m_factory.reset();
}

result_t OzuRemoteClientInitializer::Initialize(const ozu::types::string8_t& socketPath) {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    // The address stays set when connecting fails, so a later Connect tries the same one.
    m_settings.address = socketPath;
    return Connect();
}

result_t OzuRemoteClientInitializer::Connect() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    ozu::objptr_t<ozu::IORPCConnection> connection;
    const result_t created = m_factory->CreateRemoteRpc(utils::MakeAnyptr(m_settings), connection.Ref());
    if (OZU_FAILED(created)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), kCreateConnectionCheck, created, "Cannot create remote rpc");
        return created;
    }
    ozu::objptr_t<ozu::IServiceLocator> remoteLocator;
    const result_t located = connection->GetServiceLocator(remoteLocator.Ref());
    if (OZU_FAILED(located)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), kRemoteLocatorCheck, located,
                                "Cannot get remote service locator");
        // The destructor closes only the stored connection, so this one has to be closed here.
        connection->Close();
        return located;
    }
    // The locator goes first: it may only be used while its connection is open.
    m_remoteLocator = std::move(remoteLocator);
    if (m_connection) {
        m_connection->Close();
    }
    m_connection = std::move(connection);
    return ozu::sOk;
}

}  // namespace qel::remote
