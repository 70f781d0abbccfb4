#pragma once
// The cloud-network status observer. IxaClientEvents turns the client's status callbacks into product
// events: IxaServiceUnavailable when the cloud network is lost while the product is set to use it, and
// IxaServiceProtocolNotSupported for the client's protocol error. IxaEventsObserverCallbacks subscribes
// it to the client's status provider, at once and, while no provider has been found, again on every
// BasesApplied event; IxaEventsObserver keeps that receiver on the event bus.
//
// The service host makes and releases the observer on its own thread; BasesApplied comes on the bus's
// delivery thread, the status callbacks on the client's threads. The first subscription attempt ends
// before the receiver is on the bus, so the provider field is never used by two threads at once.

#include "ozu/object/object.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/ixa/ixa_client.h"

namespace qel {

class IxaClientEvents : public ozu::object::Ifaces<ixa::IIxaStatusEvent>, private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Throws ozu::GetInterfaceException without a tracer.
    explicit IxaClientEvents(ozu::IServiceLocator* locator);

    // Unavailable while in use publishes IxaServiceUnavailable; the failure to find the switch is
    // returned, a failed publication only traced.
    result_t IxaAvailable(bool available) override;
    result_t IxaStatDataChanged() override;
    // Not one of the callbacks this observer follows: eNotImplemented.
    result_t IxaLicenseChanged() override;

    // 0x8024001B publishes IxaServiceProtocolNotSupported; every error gives sOk.
    result_t ProcessError(result_t error);
    result_t PublishEvent(const Event& event);

private:
    ozu::IServiceLocator* GetServiceLocator() const { return m_locator.get(); }

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
};

class IxaEventsObserverCallbacks : public ozu::object::Ifaces<IEventsReceiver>, private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Makes the first attempt to subscribe; its failure is traced and the object is made all the same.
    // Throws ozu::GetInterfaceException without a tracer.
    explicit IxaEventsObserverCallbacks(ozu::IServiceLocator* locator);
    ~IxaEventsObserverCallbacks();

    // sOk once a provider is held (subscribed or not); the lookup's failure while none is found.
    result_t SubscribeToIxaStatusProvider();

    result_t OnMessageReceive(const Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;

private:
    ozu::IServiceLocator* GetServiceLocator() const { return m_locator.get(); }

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<IxaClientEvents> m_ixaEvents;
    ozu::objptr_t<ixa::IIxaStatusProvider> m_statusProvider;  // never reset while the object lives
};

class IxaEventsObserver : public ozu::object::Ifaces<>, private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Subscribes the callbacks to BasesApplied; throws ozu::GetInterfaceException without an events
    // subscription, ozu::CheckResultFailedException when the subscription is refused.
    IxaEventsObserver(ozu::IServiceLocator* locator, ozu::objptr_t<ozu::ITracer> tracer);
    ~IxaEventsObserver();

private:
    ozu::objptr_t<IEventsSubscription> m_subscription;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<IxaEventsObserverCallbacks> m_callbacks;
};

}  // namespace qel
