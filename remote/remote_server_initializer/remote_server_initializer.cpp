/*
 * Builds the control channel step by step and takes it down again. Initialize stops at the first
 * failed step and returns its result, except that a missing transport throws. The new server stays
 * in a local pointer until it has started, so m_server being set means that Start succeeded, and
 * the destructor relies on this to decide whether there is anything to stop.
 */
#include "remote/remote_server_initializer/remote_server_initializer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "remote/peer_admission/accept_callback.h"
#include "remote/peer_admission/ozu_remote_auth.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "remote/server_callback/server_callback.h"

namespace qel::remote {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kCreateServerCheck[] =
    "factory->CreateNonBlockingServer( utils::MakeAnyptr<ozu::remoting::ORPCServerSettings>(settings), "
    "server.Ref())";
constexpr char kStartServerCheck[] = "server->Start(callback, 0)";

using ozu::remoting::IORPCServer;
using ozu::remoting::IORPCServerFactory;
using ozu::remoting::ORPCServerSettings;

// Connections of non-administrators, connections of administrators.
constexpr OzuRemoteAuthSettings kAdmissionLimits{100, 40};

}  // namespace

RemoteServerInitializer::RemoteServerInitializer(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

// Also works when Initialize failed halfway or was not called: the server and the transport are
// touched only if their pointers were set, and the admission callback is cleared in any case.
RemoteServerInitializer::~RemoteServerInitializer() {
    if (m_server) {
        (void)m_server->Stop();
        m_server.reset();
    }
    SetAcceptCallback(nullptr);
    if (m_transportActivation) {
        (void)m_transportActivation->Deactivate();
        m_transportActivation.reset();
    }
}

result_t RemoteServerInitializer::RegisterAdmission() {
    // Creating the admission object can throw, for instance when allocation fails. The catch turns
    // that into a result_t, so that Initialize can handle it like its other results.
    try {
        auto* const admission = ozu::detail::ObjectImpl<OzuRemoteAuth, ozu::abi_v2_allocator>::Create(
            GetServiceLocator(), kAdmissionLimits);
        SetAcceptCallback(admission);
        admission->Release();  // the registration holds the only reference now
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(GetTracer(), "Cannot register peer admission: ");
    }
}

// Throws where the neighbouring steps return a result, and Initialize lets the exception pass to
// its caller. Only the activation interface is kept, for the destructor; the component pointer is
// released on return.
void RemoteServerInitializer::AcquireTransport() {
    ozu::objptr_t<ozu::remoting::ITransportComponent> component;
    if (OZU_FAILED(ozu::GetInterface(GetServiceLocator(), component.Ref())) ||
        OZU_FAILED(ozu::query_interface_cast(component, m_transportActivation.Ref()))) {
        throw std::runtime_error("Cannot initialize transport");
    }
}

result_t RemoteServerInitializer::RemoveStaleSocket(const ozu::types::string8_t& socketPath) {
    struct stat entry {};
    // lstat looks at the link itself. For a dangling symbolic link stat would fail and the link
    // would stay, and binding a socket to a path that exists fails with EADDRINUSE.
    if (::lstat(socketPath.c_str(), &entry) != 0) {
        return ozu::sOk;
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "socket file exists");
    // unlink does not remove directories, so a directory at the path ends Initialize with eFail
    // before a server is created.
    if (::unlink(socketPath.c_str()) != 0) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot unlink socket " << socketPath);
        return ozu::eFail;
    }
    return ozu::sOk;
}

result_t RemoteServerInitializer::Initialize(const ozu::types::basic_string_t<char>& socketPath) {
    ozu::ITracer* const tracer = GetTracer();
    result_t result = RegisterAdmission();
    if (OZU_FAILED(result)) {
        return result;
    }
    AcquireTransport();
    result = OZU_TRACE_CHECK_RESULT(tracer, CarryInterfaces(GetServiceLocator()),
                                    "Cannot hand the carried interfaces to the transport");
    if (OZU_FAILED(result)) {
        return result;
    }

    ozu::objptr_t<IORPCServerFactory> factory;
    result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), factory.Ref()),
                                    "Cannot create orpc server factory");
    if (OZU_FAILED(result)) {
        return result;
    }
    result = RemoveStaleSocket(socketPath);
    if (OZU_FAILED(result)) {
        return result;
    }

    ORPCServerSettings settings;
    settings.path = socketPath;
    ozu::objptr_t<IORPCServer> server;
    result = factory->CreateNonBlockingServer(utils::MakeAnyptr<ORPCServerSettings>(settings), server.Ref());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kCreateServerCheck, result, "Cannot create non blocking server");
        return result;
    }

    ozu::objptr_t<ServerCallback> callback;
    result = OZU_TRACE_CHECK_RESULT(tracer, ozu::CreateInstance(GetServiceLocator(), callback.Ref()),
                                    "Cannot create server callback");
    if (OZU_FAILED(result)) {
        return result;
    }
    result = server->Start(callback.get(), 0);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kStartServerCheck, result, "Cannot start server");
        return result;
    }

    // The path must exist for chmod, and the earlier entry was removed above, so this waits until
    // the server has started. On Linux connecting needs write permission on the socket file, and
    // the umask can take it away: 0777 with umask 022 gives 0755. A failure is only a warning, and
    // the server keeps running with the mode it has.
    if (::chmod(socketPath.c_str(), 0666) != 0) {
        OZU_TRACE(tracer, ozu::eTraceWarning,
                  "Cannot make control socket world writable: " << std::strerror(errno));
    }
    // Reached only after a successful Start; on the earlier returns the local pointer drops its
    // reference and m_server stays null.
    m_server = std::move(server);
    return ozu::sOk;
}

}  // namespace qel::remote
