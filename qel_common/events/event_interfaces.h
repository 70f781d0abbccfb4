#pragma once

// The event bus's interfaces: publishing, local and remote subscription, the receivers it delivers to,
// and the hand-over between the bus and the event storer. Implementations must accept calls from any
// thread; receivers are called on the delivering thread, one event at a time, and throw nothing.

#include "ozu/containers/optional.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// A component of the service that receives events.
class IEventsReceiver : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xFED8346A);

    virtual result_t OnMessageReceive(const Event& event) = 0;
    virtual result_t GetReceiverName(ozu::types::string16_t& name) = 0;

protected:
    ~IEventsReceiver() = default;
};

// A local receiver whose filter lets through more types than it acts on tells which ones it acts on, so
// that the bus counts only those as wanted (IEventDemand). The bus asks whenever a subscription comes
// or goes, on its own thread; the answer must not call the bus.
class IReceivedEventTypes : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x2F7A5D18);

    virtual bool ActsOn(types::EventName::Type type) const noexcept = 0;

protected:
    ~IReceivedEventTypes() = default;
};

// A receiver of a control-channel client; its calls travel over the channel.
class IRemoteEventsReceiver : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x4B36ADED);

    virtual result_t OnMessageReceive(const Event& event) = 0;
    virtual result_t GetReceiverName(ozu::types::string16_t& name) const = 0;

protected:
    ~IRemoteEventsReceiver() = default;
};

// The event storer's intake: takes the event over.
class INonRemoteEventReceiver : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5DBBECBF);

    virtual result_t OnMessageReceive(Event&& event) = 0;

protected:
    ~INonRemoteEventReceiver() = default;
};

// Publishes a copy of the event.
class IEventPublisher : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x6E0AB998);

    virtual result_t Publish(const Event& event) = 0;

protected:
    ~IEventPublisher() = default;
};

// Publishes the event itself; for publishers inside the service. The event is no longer the caller's.
class INonRemoteEventPublisher : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xDE3A4E4A);

    virtual result_t Publish(Event&& event) = 0;

protected:
    ~INonRemoteEventPublisher() = default;
};

// Whether events of a type would be kept or delivered by the bus now: stored, or let through by the
// type lists of a subscriber's filter. A publisher may leave out building an event that nobody wants;
// one published anyway is handled as any other. Cheap enough to ask for every event, from any thread.
class IEventDemand : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x4C9E27B3);

    virtual bool IsWanted(types::EventName::Type type) const noexcept = 0;

protected:
    ~IEventDemand() = default;
};

// Publishes event through the locator's publisher: the publisher's result, or the lookup's failure.
inline result_t PublishEvent(ozu::IServiceLocator* locator, Event&& event) {
    ozu::objptr_t<INonRemoteEventPublisher> publisher;
    const result_t found = ozu::GetInterface(locator, publisher.Ref());
    return OZU_FAILED(found) ? found : publisher->Publish(std::move(event));
}

// Delivers an event that the storer has stored; called by the storer's queue thread.
class IPublisherForStoredEvents : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xE6E34D61);

    virtual result_t PublishStoredEvent(Event&& event) = 0;

protected:
    ~IPublisherForStoredEvents() = default;
};

// Subscriptions of the service's own components. A receiver must unsubscribe before it goes away; the
// bus keeps no reference to it.
class IEventsSubscription : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xC3AB9AC9);

    virtual result_t Subscribe(IEventsReceiver* receiver, const EventFilter& filter) = 0;
    virtual result_t Unsubscribe(IEventsReceiver* receiver) = 0;

protected:
    ~IEventsSubscription() = default;
};

// Subscriptions of control-channel clients; the credential decides what the subscriber may receive.
class IRemoteEventsSubscription : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x3A110E55);

    virtual result_t Subscribe(IRemoteEventsReceiver* receiver, const EventFilter& filter,
                               const ozu::optional_t<UserCred>& cred) = 0;
    virtual result_t Unsubscribe(IRemoteEventsReceiver* receiver) = 0;

protected:
    ~IRemoteEventsSubscription() = default;
};

}  // namespace qel
