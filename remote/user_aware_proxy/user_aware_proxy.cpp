/*
 * Resolves a control connection's interface requests against a fixed set. GetService hands each
 * request to QueryInterface and traces a failure, while InternalQueryInterface picks the view: the
 * locator itself or one of its contained proxies.
 */
#include "remote/user_aware_proxy/user_aware_proxy.h"

namespace qel::remote {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kQueryInterfaceCheck[] = "InternalQueryInterface(iid, service)";

}  // namespace

// The proxies keep the address of m_accessRecord. It is declared before m_proxies, so it is built
// first and destroyed last; swapping the two members would break that.
UserAwareProxy::UserAwareProxy(ozu::IServiceLocator* locator)
    : ObjectRootEx(locator), m_proxies(this, locator, &m_accessRecord) {}

result_t UserAwareProxy::FinalConstruct() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    return ozu::sOk;
}

void UserAwareProxy::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

void* UserAwareProxy::InternalQueryInterface(ozu::iid_t iid) noexcept {
    if (iid == ozu::IidOf<ozu::IObject>() || iid == ozu::IidOf<ozu::IServiceLocator>()) {
        return static_cast<ozu::IServiceLocator*>(this);
    }
    // Find takes no reference, so this result is a bare view.
    return m_proxies.Find(iid);
}

result_t UserAwareProxy::GetService(ozu::iid_t iid, std::uint32_t serviceKey, void** out) {
    const result_t result = QueryInterface(iid, out);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kQueryInterfaceCheck, result,
                                "UserAwareProxy: missing iface iid=0x" << ozu::detail::Hex << iid
                                                                       << ", serviceKey=0x" << serviceKey);
    }
    return result;
}

}  // namespace qel::remote
