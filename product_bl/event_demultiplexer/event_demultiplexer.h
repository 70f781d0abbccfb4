#pragma once

// qel::EventDemultiplexer: the service's event bus. Publishers hand events to it; it passes each one to
// the attached event storer, which stores it and gives it back on its queue thread, and then delivers
// it to every local subscriber whose filter matches, on that thread, and queues it for every remote
// subscriber whose filter matches. Each remote subscriber has a bounded queue drained by a thread of its
// own (RemoteDelivery), so a remote client that reads slowly or not at all holds up neither the storer
// nor the other subscribers; it is dropped when its queue is full or a delivery to it fails with the
// transport's disconnection. Without a storer events are handled at once on the publisher's thread and
// not stored.
//
// An event of a type that the storer does not write and that no subscriber's type lists let through (or
// that a local receiver answering IReceivedEventTypes does not act on) is dropped when it is published:
// it never crosses the storer's queue. IEventDemand tells publishers so.
//
// Any thread may publish, subscribe and unsubscribe. The one mutex guards the subscriber lists and
// their delivery counters and is never held while a receiver or the task manager runs. A thread that
// is delivering must not unsubscribe a local receiver that was listed when its round began, since
// Unsubscribe waits for running rounds. SubscribeStorer and UnsubscribeStorer are called only while
// nothing is published (start-up and teardown).

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "ozu/containers/optional.h"
#include "ozu/object/object.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "product_bl/event_demultiplexer/remote_delivery.h"
#include "product_bl/event_demultiplexer/subscriber_info.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// One subscription. The entry is shared with the delivery rounds and the unsubscribe calls that use it,
// so it outlives its removal from the list until they are done with it.
template <class R>
struct Subscriber {
    using receiver_type = R;

    Subscriber(R subscriberReceiver, SubscriberInfo subscriberInfo)
        : receiver(std::move(subscriberReceiver)), info(std::move(subscriberInfo)) {}

    receiver_type receiver;  // plain pointer (local) or owning reference (remote)
    const SubscriberInfo info;
    std::shared_ptr<RemoteDelivery> delivery;    // remote subscribers only
    std::uint32_t activeDeliveries = 0;          // rounds running that include this entry
    bool listed = true;                          // false once the entry has left its list
    std::condition_variable deliveriesFinished;  // activeDeliveries fell to 0, or the entry left its list
};

class EventDemultiplexer
    : public ozu::object::Ifaces<IEventPublisher, IEventsSubscription, IRemoteEventsSubscription,
                                 INonRemoteEventPublisher, IPublisherForStoredEvents, IEventDemand>,
      public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
      private ozu::NonCopyable {
public:
    // Takes the allocator and the tracer from locator (ozu::GetInterfaceException when one is missing)
    // and keeps the locator for the task manager.
    explicit EventDemultiplexer(ozu::IServiceLocator* locator);

    result_t FinalConstruct();
    // Refuses later unsubscriptions, drops every subscriber left and detaches the storer.
    void FinalRelease();

    // Both publish forms return sOk whatever the storer or the receivers report.
    result_t Publish(const Event& event) override;
    result_t Publish(Event&& event) override;
    // One delivery round on the calling thread.
    result_t PublishStoredEvent(Event&& event) override;

    bool IsWanted(types::EventName::Type type) const noexcept override;

    result_t Subscribe(IEventsReceiver* receiver, const EventFilter& filter) override;
    result_t Unsubscribe(IEventsReceiver* receiver) override;
    // No credential counts as Admin; Admin or Auditor subscribe unrestricted, User alone is restricted
    // to its own events of owner-restricted types, no role is refused with eAccessDenied.
    result_t Subscribe(IRemoteEventsReceiver* receiver, const EventFilter& filter,
                       const ozu::optional_t<UserCred>& cred) override;
    result_t Unsubscribe(IRemoteEventsReceiver* receiver) override;

    // eFail when a storer is attached already.
    result_t SubscribeStorer(INonRemoteEventReceiver& storer);
    result_t UnsubscribeStorer();

private:
    template <class R>
    using Entry = std::shared_ptr<Subscriber<R>>;
    template <class R>
    using List = std::list<Entry<R>>;
    using LocalList = List<IEventsReceiver*>;
    using RemoteList = List<ozu::objptr_t<IRemoteEventsReceiver>>;

    template <class R>
    struct Snapshot {
        Entry<R> entry;
        bool dead = false;
    };

    // Gives the event to the storer, or delivers it at once when none is attached.
    void HandOver(Event&& event);
    template <class R, class Receiver>
    result_t AddSubscriber(List<R>& list, Receiver* receiver, const EventFilter& filter, bool userRestricted,
                           std::uint32_t userId);
    template <class R, class Receiver>
    result_t RemoveSubscriber(List<R>& list, Receiver* receiver);
    // Delivers to a local subscriber, or queues for a remote one, when the event matches its filter.
    void Deliver(const Event& event, Snapshot<IEventsReceiver*>& snapshot) noexcept;
    void Deliver(const Event& event, Snapshot<ozu::objptr_t<IRemoteEventsReceiver>>& snapshot) noexcept;
    // Stops the deliveries of remote entries that left their list. With `wait` they are joined here
    // (unless this is one of their own threads); the others are kept for a later Reap.
    void Retire(RemoteList& removed, bool wait);
    // Joins the retired deliveries whose threads have ended; all of them when `all`.
    void Reap(bool all);
    // Takes the entry out of its list and wakes the unsubscribe calls waiting on it. REQUIRES: m_mutex.
    template <class R>
    static void Unlist(List<R>& list, typename List<R>::iterator position, List<R>& removed) noexcept;
    // Sets the types that the storer or a subscriber takes, after a change of either. REQUIRES: m_mutex.
    void RecountWanted() noexcept;

    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    ozu::objptr_t<INonRemoteEventReceiver> m_storer;
    LocalList m_localSubscribers;                            // in subscription order
    RemoteList m_remoteSubscribers;                          // in subscription order
    std::vector<std::shared_ptr<RemoteDelivery>> m_retired;  // stopped, their threads not yet joined
    // One bit a type below kCountedTypes, set while some storer or subscriber takes it; written under
    // m_mutex, read without it.
    static constexpr std::uint32_t kCountedTypes = 256;
    std::array<std::atomic<std::uint64_t>, kCountedTypes / 64> m_wanted{};
};

}  // namespace qel
