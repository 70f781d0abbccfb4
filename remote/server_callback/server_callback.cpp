#include "remote/server_callback/server_callback.h"

#include "remote/peer_admission/accept_callback.h"
#include "remote/remote_auth/access_record.h"
#include "remote/user_aware_proxy/user_aware_proxy.h"

namespace qel::remote {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kAdmittedPeerCheck[] = "TakeAdmittedPeer(peer, kind, groups)";
constexpr char kSetLocatorCheck[] = "accessControl->SetServiceLocator(proxy)";

}  // namespace

using ozu::remoting::IORPCConnectionAccessControl;

ServerCallback::ServerCallback(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

result_t ServerCallback::FinalConstruct() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    (void)ozu::GetInterface(GetServiceLocator(), m_activity.Ref());
    return ozu::sOk;
}

void ServerCallback::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

result_t ServerCallback::OnTimeout() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    return ozu::sOk;
}

result_t ServerCallback::OnEstablished(ozu::IORPCConnection* connection) {
    const result_t result = Establish(connection);
    // The transport calls OnClosed exactly for the connections that it keeps.
    if (OZU_SUCCEEDED(result) && m_activity) {
        m_activity->WorkBegan();
    }
    return result;
}

result_t ServerCallback::Establish(ozu::IORPCConnection* connection) {
    ozu::ITracer* const tracer = GetTracer();
    OZU_TRACE(tracer, ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " orpc " << static_cast<const void*>(connection));
    // The admitted peer is taken at once, so that it can serve this connection only.
    ucred peer{};
    ClientKind kind = ClientKind::Other;
    std::shared_ptr<const tools::ProductGroups> groups;
    const bool admitted = TakeAdmittedPeer(peer, kind, groups);
    ozu::objptr_t<IORPCConnectionAccessControl> accessControl;
    if (OZU_FAILED(ozu::query_interface_cast(connection, accessControl.Ref()))) {
        return ozu::sOk;
    }
    if (!admitted) {
        OZU_TRACE_FAILED_BOOL(tracer, kAdmittedPeerCheck, "No admitted peer credentials for the connection");
        return ozu::eAccessDenied;
    }

    ozu::objptr_t<UserAwareProxy> proxy;
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::CreateInstance(GetServiceLocator(), proxy.Ref()),
                                             "Cannot create user aware proxy");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The roles come from the groups admission read for this connection.
    AccessRecord& record = proxy->GetAccessRecord();
    record.Authorize(peer, kind, proxy->GetTracer(), groups.get());
    if (record.cred->role == Role::Type{}) {
        // Every call would be denied: the connection gets no locator, so that the transport refuses its
        // first call before reading any argument, and closes it.
        OZU_TRACE(
            tracer, ozu::eTraceInfo,
            "No role for " << *record.cred << ": the connection serves no call and is closed at the first");
        return ozu::sOk;
    }
    record.presence.Watch(connection);
    result = accessControl->SetServiceLocator(proxy.get());
    if (OZU_FAILED(result)) {
        // The creating reference was the only one: the locator goes with it.
        OZU_TRACE_FAILED_RESULT(tracer, kSetLocatorCheck, result,
                                "Cannot set orpc connection service locator");
        return result;
    }
    return ozu::sOk;
}

result_t ServerCallback::OnClosed(ozu::IORPCConnection* connection) {
    ozu::ITracer* const tracer = GetTracer();
    OZU_TRACE(tracer, ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " orpc " << static_cast<const void*>(connection));
    // The connection serves no more calls.
    if (m_activity) {
        m_activity->WorkEnded();
    }
    ozu::objptr_t<IORPCConnectionAccessControl> accessControl;
    if (OZU_FAILED(ozu::query_interface_cast(connection, accessControl.Ref()))) {
        return ozu::sOk;
    }
    const result_t result = OZU_TRACE_CHECK_RESULT(tracer, accessControl->SetServiceLocator(nullptr),
                                                   "Cannot reset orpc connection service locator");
    return OZU_FAILED(result) ? result : ozu::sOk;
}

}  // namespace qel::remote
