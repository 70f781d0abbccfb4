#pragma once

// qel::ThreatsSubscription: connects the service to the anti-malware engine's reports on threat
// processing. It creates the threat processing events object and subscribes it to the engine, and takes
// the subscription back when it is released. It answers no interface of its own, not even id 0.
//
// Made, constructed and released on the thread that starts and stops the service. Requires the
// allocator and the tracer in the locator; what the threat processing events need, and the engine's
// IThreatProcessingEventsSubscription, by FinalConstruct.

#include "ozu/object/object.h"
#include "qel_common/antimalware/threat_processing.h"

namespace qel {

class ThreatsSubscription : public ozu::object::Ifaces<>,
                            public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                            private ozu::NonCopyable {
public:
    explicit ThreatsSubscription(ozu::IServiceLocator* locator);

    result_t FinalConstruct();
    // Unsubscribes the events object when it was both made and the subscription got; always 0.
    result_t FinalRelease();

    void* InternalQueryInterface(ozu::iid_t) noexcept { return nullptr; }

private:
    // Released in reverse order: the subscription interface, then the events object.
    ozu::objptr_t<antimalware::facade::IThreatProcessingEvents> m_threatEvents;
    ozu::objptr_t<antimalware::facade::IThreatProcessingEventsSubscription> m_processingSubscription;
};

}  // namespace qel
