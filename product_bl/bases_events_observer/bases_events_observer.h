#pragma once

// qel::BasesEventsObserver: listens to the anti-malware engine's reports on its bases. A rejected set of
// bases becomes the event BasesIntegrityCheckFailed with the fields of the current update task; a load
// is only traced. The observer subscribes its callbacks when it is built and takes them back when it is
// destroyed.
//
// Built and destroyed on the thread that starts and stops the service; the engine calls the callbacks
// on its own threads, which take no lock. Requires the tracer and the engine's
// antimalware::IBasesLoadEventsSubscription in the locator, and for the callbacks the event publisher;
// a missing one throws ozu::GetInterfaceException.

#include "ozu/object/object.h"
#include "qel_common/antimalware/bases_load_events.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"

namespace qel {

class BasesEventsObserverCallbacks
    : public ozu::object::Ifaces<antimalware::IBasesLoadEvents>,
      public ozu::ServiceProvider<ozu::IServiceLocator, ozu::ITracer, qel::IEventPublisher>,
      private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit BasesEventsObserverCallbacks(ozu::IServiceLocator* locator);

    // Traces " EngineLoaded" for the engine's first load, " BasesUpdated" for an update; 0.
    result_t OnBasesLoaded(const antimalware::AVBasesInfo& info,
                           antimalware::bases_load_reason::Type reason) override;
    // Publishes BasesIntegrityCheckFailed; the failure that kept it back otherwise. Throws nothing.
    result_t OnBasesRejected() override;

    result_t PublishBasesIntegrityCheckFailed();
    // Adds the current update task's fields and publishes the event. Throws ozu::CheckResultFailedException
    // when the update task cannot be learnt.
    result_t PublishEvent(Event& event);

private:
    ozu::ITracer* Tracer() const noexcept { return Get<ozu::ITracer>(); }
};

class BasesEventsObserver
    : public ozu::object::Ifaces<>,
      public ozu::ServiceProvider<ozu::ITracer, antimalware::IBasesLoadEventsSubscription>,
      private ozu::NonCopyable {
public:
    // Throws ozu::CheckResultFailedException "Cannot subscribe antimalware::IBasesLoadEventsSubscription"
    // when the engine refuses the callbacks.
    explicit BasesEventsObserver(ozu::IServiceLocator* locator);
    ~BasesEventsObserver();

private:
    ozu::objptr_t<BasesEventsObserverCallbacks> m_callbacks;
};

}  // namespace qel
