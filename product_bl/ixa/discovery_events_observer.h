#pragma once
// The segment discovery observer: DiscoveryEventsObserver registers a DiscoveryEvent with the
// cloud-network client's discovery subscription from FinalConstruct to FinalRelease (both on the service
// host's thread); DiscoveryEvent publishes IxaServiceChanged when the client leaves the "global" segment
// for another confirmed one. SegmentChanged2 keeps no state, so the client may call it from any thread.

#include "ozu/object/object.h"
#include "qel_common/ixa/ixa_client.h"

namespace qel {

class DiscoveryEvent : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                       public ozu::object::Ifaces<ixa::IDiscoveryEvent>,
                       private ozu::NonCopyable {
public:
    // Throws ozu::GetInterfaceException without an allocator or a tracer.
    explicit DiscoveryEvent(ozu::IServiceLocator* locator);

    // Not one of the callbacks this observer follows: eNotImplemented.
    result_t SegmentChanged(const ozu::types::string8_t& segment) override;
    // sOk, also when nothing is published; the failure to find the publisher.
    result_t SegmentChanged2(const ixa::SegmentChangedInfo& info) override;
};

class DiscoveryEventsObserver : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                                public ozu::object::Ifaces<>,
                                private ozu::NonCopyable {
public:
    // Throws ozu::GetInterfaceException without an allocator or a tracer.
    explicit DiscoveryEventsObserver(ozu::IServiceLocator* locator);

    // The failure of the lookup, the creation or the subscription, each traced once.
    result_t FinalConstruct();
    void FinalRelease();

private:
    ozu::objptr_t<ixa::IDiscoveryEventSubscription> m_subscription;
    ozu::objptr_t<DiscoveryEvent> m_event;
};

}  // namespace qel
