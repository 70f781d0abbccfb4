#include "remote/user_aware_proxy/user_aware_proxy.h"

namespace qel::remote {

UserAwareProxy::UserAwareProxy(ozu::IServiceLocator* locator)
    : ObjectRootEx(locator),
      m_taskManager(this, locator, &m_accessRecord),
      m_eventStorer(this, locator, &m_accessRecord),
      m_eventPublisher(this, locator, &m_accessRecord),
      m_remoteEventsSubscription(this, locator, &m_accessRecord),
      m_remoteEventsReceiver(this, locator, &m_accessRecord),
      m_responseManager(this, locator, &m_accessRecord),
      m_userRoleProvider(this, locator, &m_accessRecord) {}

result_t UserAwareProxy::FinalConstruct() {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "result_t qel::remote::UserAwareProxy::FinalConstruct()");
    return ozu::sOk;
}

void UserAwareProxy::FinalRelease() {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "void qel::remote::UserAwareProxy::FinalRelease()");
}

void* UserAwareProxy::InternalQueryInterface(ozu::iid_t iid) noexcept {
    switch (iid) {
        case ozu::IidOf<ozu::IObject>():
        case ozu::IidOf<ozu::IServiceLocator>():
            return static_cast<ozu::IServiceLocator*>(this);
        case ozu::IidOf<IQelTaskManager>():
            return static_cast<IQelTaskManager*>(&m_taskManager);
        case ozu::IidOf<IEventStorer>():
            return static_cast<IEventStorer*>(&m_eventStorer);
        case ozu::IidOf<IEventPublisher>():
            return static_cast<IEventPublisher*>(&m_eventPublisher);
        case ozu::IidOf<IRemoteEventsSubscription>():
            return static_cast<IRemoteEventsSubscription*>(&m_remoteEventsSubscription);
        case ozu::IidOf<IRemoteEventsReceiver>():
            return static_cast<IRemoteEventsReceiver*>(&m_remoteEventsReceiver);
        case ozu::IidOf<IResponseManager>():
            return static_cast<IResponseManager*>(&m_responseManager);
        case ozu::IidOf<IUserRoleProvider>():
            return static_cast<IUserRoleProvider*>(&m_userRoleProvider);
        default:
            return nullptr;
    }
}

result_t UserAwareProxy::GetService(ozu::iid_t iid, std::uint32_t serviceKey, void** out) {
    const result_t result = QueryInterface(iid, out);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), "InternalQueryInterface(iid, service)", result,
                                "UserAwareProxy: missing iface iid=0x" << ozu::detail::Hex << iid
                                                                       << ", serviceKey=0x" << serviceKey);
    }
    return result;
}

}  // namespace qel::remote
