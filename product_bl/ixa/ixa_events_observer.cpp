/*
 * Carries cloud-network status changes to the product's event publisher through three nested
 * objects. IxaEventsObserver creates the bus receiver, that receiver creates the IxaClientEvents
 * object and subscribes it to the status provider, and IxaClientEvents publishes. Each destructor
 * undoes its own subscription. The only state that changes after construction is the provider
 * pointer, which decides whether a bus event leads to another lookup.
 */
#include "product_bl/ixa/ixa_events_observer.h"

#include "qel_common/events/event_filter.h"
#include "qel_common/types/enum_names.h"
#include "qel_common/types/result_codes.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kSubscribeCheck[] = "m_statusProvider->Subscribe(m_ixaEvents)";

Event ProductEvent(types::EventName::Type type) {
    return Event(type, types::DangerLevel::Informational, types::Initiator::Product);
}

// Turns a failed lookup into an exception, so that a constructor can fill a member in its
// initializer list and its body can use the pointer without a test.
template <class I>
ozu::objptr_t<I> RequiredInterface(ozu::IServiceLocator* locator) {
    ozu::objptr_t<I> held;
    const result_t result = ozu::GetInterface(locator, held.Ref());
    if (OZU_FAILED(result)) {
        throw ozu::GetInterfaceException(__FILE__, __LINE__, result, ozu::IidOf<I>());
    }
    return held;
}

}  // namespace

IxaClientEvents::IxaClientEvents(ozu::IServiceLocator* locator)
    : m_locator(locator), m_tracer(RequiredInterface<ozu::ITracer>(locator)) {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
}

result_t IxaClientEvents::IxaAvailable(bool available) {
    ozu::ITracer* tracer = m_tracer.get();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    OZU_TRACE(tracer, ozu::eTraceDebug, "ixa is available: " << (available ? "yes" : "no"));
    // Only the loss of the network goes further; a return to availability is traced and publishes
    // nothing.
    if (available) {
        return ozu::sOk;
    }
    ozu::objptr_t<IQelIxaSwitch> ixa;
    const result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), ixa.Ref()),
                                                   "Cannot get IQelIxaSwitch interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The comparison is with sOk itself, so any other answer, a success code such as sFalse
    // included, counts as not in use.
    if (ixa->IsIxaInUse() == ozu::sOk) {
        (void)PublishEvent(ProductEvent(types::EventName::IxaServiceUnavailable));
    }
    return ozu::sOk;
}

result_t IxaClientEvents::IxaStatDataChanged() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    return ozu::sOk;
}

result_t IxaClientEvents::IxaLicenseChanged() {
    return ozu::eNotImplemented;
}

// Errors other than the protocol one are dropped without an event. The result of the publication
// is dropped too, PublishEvent having traced it.
result_t IxaClientEvents::ProcessError(result_t error) {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    if (error == qel::ixa_client::eProtocolNotSupported) {
        (void)PublishEvent(ProductEvent(types::EventName::IxaServiceProtocolNotSupported));
    }
    return ozu::sOk;
}

// Looks the publisher up at each call, so this object can be made before a publisher is available.
// Both the lookup and the publication trace their own failure, which lets callers ignore the
// result.
result_t IxaClientEvents::PublishEvent(const Event& event) {
    ozu::ITracer* tracer = m_tracer.get();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    ozu::objptr_t<IEventPublisher> eventPublisher;
    result_t result =
        OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), eventPublisher.Ref()),
                               "Cannot get qel::IEventPublisher interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    result = OZU_TRACE_CHECK_RESULT(tracer, eventPublisher->Publish(event),
                                    "Cannot publish IXA event " << types::ToString(event.type));
    if (OZU_FAILED(result)) {
        return result;
    }
    return ozu::sOk;
}

// m_ixaEvents is made in the initializer list because the body already hands it to the status
// provider.
IxaEventsObserverCallbacks::IxaEventsObserverCallbacks(ozu::IServiceLocator* locator)
    : m_locator(locator),
      m_tracer(RequiredInterface<ozu::ITracer>(locator)),
      m_ixaEvents(new ozu::Object<IxaClientEvents, ozu::SimpleObjectFactory>(locator), false) {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    // A failure does not stop construction: when the provider was not found, OnMessageReceive
    // repeats the lookup later.
    if (OZU_FAILED(SubscribeToIxaStatusProvider())) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceError, "Cannot subscribe to ixa status provider");
    }
}

IxaEventsObserverCallbacks::~IxaEventsObserverCallbacks() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    // Without a provider no subscription was ever tried, so there is nothing to undo.
    if (m_statusProvider) {
        if (m_ixaEvents && OZU_FAILED(m_statusProvider->Unsubscribe(m_ixaEvents.get()))) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceError, "Cannot unsubscribe from ixa status provider");
        }
        m_statusProvider.reset();
    }
}

result_t IxaEventsObserverCallbacks::SubscribeToIxaStatusProvider() {
    ozu::ITracer* tracer = m_tracer.get();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // Keeps repeated BasesApplied events from subscribing the same object a second time.
    if (m_statusProvider) {
        return ozu::sOk;
    }
    result_t result =
        OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), m_statusProvider.Ref()),
                               "Cannot get ixa::IIxaStatusProvider interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    // A held provider is not asked again, whether or not it took the subscription.
    result = m_statusProvider->Subscribe(m_ixaEvents.get());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kSubscribeCheck, result, "Cannot subscribe to ixa status provider");
        return result;
    }
    return ozu::sOk;
}

// The event's content is not read: the filter set by IxaEventsObserver names BasesApplied, and its
// arrival is just the moment to try again.
result_t IxaEventsObserverCallbacks::OnMessageReceive(const Event&) {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    return SubscribeToIxaStatusProvider();
}

result_t IxaEventsObserverCallbacks::GetReceiverName(ozu::types::string16_t& name) {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    name = u"IxaEventsObserver";
    return ozu::sOk;
}

// Making m_callbacks already runs the first attempt at the status provider, before Subscribe below
// lets the bus call it. The events subscription is looked up earlier still, so its absence throws
// before any callbacks exist.
IxaEventsObserver::IxaEventsObserver(ozu::IServiceLocator* locator, ozu::objptr_t<ozu::ITracer> tracer)
    : m_subscription(RequiredInterface<IEventsSubscription>(locator)),
      m_tracer(std::move(tracer)),
      m_callbacks(new ozu::Object<IxaEventsObserverCallbacks, ozu::SimpleObjectFactory>(locator), false) {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    EventFilter filter;
    filter.AddEventType(types::EventName::BasesApplied, true);
    const result_t result = m_subscription->Subscribe(m_callbacks.get(), filter);
    // After this throw the destructor does not run, so no Unsubscribe follows a refused Subscribe;
    // the members release themselves.
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result) << "Cannot subscribe";
    }
}

// The receiver leaves the bus here, in the body, while m_callbacks and m_subscription are still
// held; the members are released only afterwards.
IxaEventsObserver::~IxaEventsObserver() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    (void)m_subscription->Unsubscribe(m_callbacks.get());
}

}  // namespace qel
