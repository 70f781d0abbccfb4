/*
 * Ties one events object to the engine's subscription service for the lifetime of the owning
 * object. FinalConstruct works in a fixed order, events object, subscription interface, then
 * Subscribe, and returns the first failure's code; FinalRelease hands the same pointer back to
 * Unsubscribe.
 */
#include "product_bl/threats_manager/threats_subscriptions/threats_subscription.h"

#include "product_bl/threats_manager/threat_processing_events/threat_processing_events.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kCreateEventsCheck[] = "ozu::CreateInstance(GetServiceLocator(), m_threatEvents.Ref())";
constexpr char kSubscribeCheck[] = "m_processingSubscription->Subscribe(m_threatEvents)";

}  // namespace

ThreatsSubscription::ThreatsSubscription(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

result_t ThreatsSubscription::FinalConstruct() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // A local of the concrete class, because CreateInstance needs the type to build; the member
    // holds only its interface and stays null when creation fails.
    ozu::objptr_t<ThreatProcessingEvents> threatEvents;
    result_t result = ozu::CreateInstance(GetServiceLocator(), threatEvents.Ref());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kCreateEventsCheck, result,
                                "Cannot create ThreatProcessingEvents instance");
        return result;
    }
    m_threatEvents = std::move(threatEvents);
    result = OZU_TRACE_CHECK_RESULT(
        GetTracer(), ozu::GetInterface(GetServiceLocator(), m_processingSubscription.Ref()),
        "Cannot get antimalware::facade::IThreatProcessingEventsSubscription interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    result = m_processingSubscription->Subscribe(m_threatEvents.get());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kSubscribeCheck, result,
                                "Cannot subscribe to IThreatProcessingEventsSubscription");
    }
    return result;
}

result_t ThreatsSubscription::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Either pointer is null when FinalConstruct stopped early, and then there is nothing to take
    // back. The result of Unsubscribe is dropped, so release reports success whatever the engine
    // answers.
    if (m_processingSubscription && m_threatEvents) {
        (void)m_processingSubscription->Unsubscribe(m_threatEvents.get());
    }
    return ozu::sOk;
}

}  // namespace qel
