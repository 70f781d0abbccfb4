/*
 * Ties the cloud-network client's segment notifications to the product's event publisher. The
 * observer owns one DiscoveryEvent and moves it through three steps: look up the subscription,
 * create the event object, subscribe it; release undoes them. Notifications then reach the event
 * object directly and never pass through the observer.
 */
#include "product_bl/ixa/discovery_events_observer.h"

#include <utility>

#include "qel_common/events/event_interfaces.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kSubscribeCheck[] = "m_subscription->Subscribe(m_event)";

constexpr char kGlobalSegment[] = "global";

}  // namespace

DiscoveryEvent::DiscoveryEvent(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

result_t DiscoveryEvent::SegmentChanged(const ozu::types::string8_t&) {
    return ozu::eNotImplemented;
}

// Moving from "global" to a confirmed "eu" publishes; "eu" to "global", or "global" to an
// unconfirmed "eu", does not. A missing previous segment becomes an empty name, which differs from
// "global", so a first report publishes nothing.
result_t DiscoveryEvent::SegmentChanged2(const ixa::SegmentChangedInfo& info) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    const ozu::types::string8_t previous = info.previous ? info.previous->name : ozu::types::string8_t();
    if (!info.current) {
        return ozu::sOk;
    }
    const ozu::types::string8_t current = info.current->name;
    if (!info.current->confirmed || previous != kGlobalSegment || current == previous) {
        return ozu::sOk;
    }
    Event event(types::EventName::IxaServiceChanged, types::DangerLevel::Informational,
                types::Initiator::Product);
    ozu::objptr_t<INonRemoteEventPublisher> publisher;
    // The publisher is looked up for each notification and not held, so a failed lookup affects
    // this notification alone.
    const result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), publisher.Ref()),
                               "Cannot get INonRemoteEventPublisher interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    (void)publisher->Publish(std::move(event));
    return ozu::sOk;
}

DiscoveryEventsObserver::DiscoveryEventsObserver(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

result_t DiscoveryEventsObserver::FinalConstruct() {
    ozu::ITracer* tracer = GetTracer();
    ozu::IServiceLocator* sl = GetServiceLocator();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, m_subscription.Ref()),
                                             "Cannot get ixa::IDiscoveryEventSubscription interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    ozu::objptr_t<DiscoveryEvent> event;
    result = OZU_TRACE_CHECK_RESULT(tracer, ozu::CreateInstance(sl, event.Ref()),
                                    "Cannot create DiscoveryEvent instance");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The member takes the object before the subscription gets its pointer, so the object is held
    // until FinalRelease has unsubscribed it.
    m_event = std::move(event);
    result = m_subscription->Subscribe(m_event.get());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kSubscribeCheck, result,
                                "Cannot subscribe to IDiscoveryEventSubscription");
        return result;
    }
    return ozu::sOk;
}

void DiscoveryEventsObserver::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Both members are tested because FinalConstruct can return early with either still empty.
    // Unsubscribe has to be given the pointer that Subscribe got, so m_event is reset last.
    if (m_subscription) {
        if (m_event) {
            (void)m_subscription->Unsubscribe(m_event.get());
        }
        m_subscription.reset();
    }
    m_event.reset();
}

}  // namespace qel
