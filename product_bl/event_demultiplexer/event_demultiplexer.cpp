/*
 * Passes published events to the subscribers whose filters match, by way of the event storer when
 * one is attached. Publish drops types that nobody takes, using a bitmap that RecountWanted
 * rebuilds under m_mutex when subscribers or the storer change; the rest go through HandOver to
 * PublishStoredEvent. That copies both lists under the mutex and delivers without it: local
 * receivers are called directly, remote ones get the event queued in their RemoteDelivery.
 * Delivery counters let RemoveSubscriber wait for rounds under way, and delivery threads are
 * joined outside the mutex.
 */
#include "product_bl/event_demultiplexer/event_demultiplexer.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "product_bl/event_demultiplexer/delivery_traces.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/tools/roles/roles.h"
#include "qel_common/types/enum_names.h"

namespace qel {

namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kSubscriberNameCheck[] = "getName(info.name)";
constexpr char kReceiverNameCheck[] = "getName(name)";

// The two overloads give a raw pointer for either kind of stored receiver, so the list templates
// and the traces can compare and print both in the same way.
const void* Address(IEventsReceiver* receiver) noexcept {
    return receiver;
}
const void* Address(const ozu::objptr_t<IRemoteEventsReceiver>& receiver) noexcept {
    return receiver.get();
}

// The receiver's name, asked of the receiver itself.
template <class Receiver>
result_t GetName(Receiver* receiver, ozu::types::string16_t& name) noexcept {
    return receiver->GetReceiverName(name);
}

// Raises the delivery counters of a round's snapshots on construction and lowers them again on
// destruction, so that a receiver that breaks its no-throw contract cannot leave an entry counted.
template <class Local, class Remote>
class RoundGuard {
public:
    // REQUIRES: m_mutex held by the caller. Raising the counters in the same locked section that
    // copied the lists leaves no gap in which RemoveSubscriber could see a zero count for an entry
    // that is about to be delivered to.
    RoundGuard(std::mutex& mutex, Local& local, Remote& remote) noexcept
        : m_mutex(mutex), m_local(local), m_remote(remote) {
        Adjust(+1);
    }
    ~RoundGuard() {
        // Takes the mutex itself, so the round must have unlocked it by now; std::mutex is not
        // recursive and a second lock on the same thread would hang.
        std::lock_guard lock(m_mutex);
        Adjust(-1);
    }
    RoundGuard(const RoundGuard&) = delete;
    RoundGuard& operator=(const RoundGuard&) = delete;

private:
    // REQUIRES: m_mutex when lowering; raising happens inside the caller's locked section.
    void Adjust(int step) noexcept {
        for (auto& snapshot : m_local) {
            Step(*snapshot.entry, step);
        }
        for (auto& snapshot : m_remote) {
            Step(*snapshot.entry, step);
        }
    }
    template <class E>
    static void Step(E& entry, int step) noexcept {
        // Rounds may overlap, so the counter can exceed one. With two rounds on an entry the first
        // to end takes it from 2 to 1 and wakes nobody; the second reaches 0 and wakes the
        // RemoveSubscriber calls that wait on it.
        if (step > 0) {
            ++entry.activeDeliveries;
        } else if (--entry.activeDeliveries == 0) {
            entry.deliveriesFinished.notify_all();
        }
    }

    std::mutex& m_mutex;
    Local& m_local;
    Remote& m_remote;
};

}  // namespace

EventDemultiplexer::EventDemultiplexer(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

result_t EventDemultiplexer::FinalConstruct() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    return ozu::sOk;
}

void EventDemultiplexer::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Set before the lists are emptied, so that an unsubscription that comes from now on is
    // refused at once. One that is already waiting for deliveries is woken by Unlist and finds its
    // entry no longer listed.
    m_stopped = true;
    // The entries are released after the lock: releasing a remote receiver is a call over the channel.
    LocalList local;
    RemoteList remote;
    {
        std::lock_guard lock(m_mutex);
        while (!m_localSubscribers.empty()) {
            OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                      "Subscriber '" << m_localSubscribers.front()->info.name << "' is still subscribed.");
            Unlist(m_localSubscribers, m_localSubscribers.begin(), local);
        }
        while (!m_remoteSubscribers.empty()) {
            OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                      "Subscriber '" << m_remoteSubscribers.front()->info.name << "' is still subscribed.");
            Unlist(m_remoteSubscribers, m_remoteSubscribers.begin(), remote);
        }
        RecountWanted();
    }
    // Both calls lock m_mutex themselves and may block on a delivery, so they come after the
    // locked section. Retire joins the threads of the entries just removed, Reap those that
    // earlier rounds left in m_retired.
    Retire(remote, true);
    Reap(true);
    UnsubscribeStorer();
}

// Asks IsWanted before making the copy, so an event that nobody takes costs no copy. The answer is
// sOk in either case: it does not tell the publisher whether anyone received the event.
result_t EventDemultiplexer::Publish(const Event& event) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " id=" << event.id << ", name=" << types::ToString(event.type)
                                  << ", level=" << types::ToString(event.dangerLevel));
    if (IsWanted(event.type)) {
        HandOver(Event(event));
    }
    return ozu::sOk;
}

result_t EventDemultiplexer::Publish(Event&& event) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " id=" << event.id << ", name=" << types::ToString(event.type)
                                  << ", level=" << types::ToString(event.dangerLevel));
    if (IsWanted(event.type)) {
        HandOver(std::move(event));
    }
    return ozu::sOk;
}

// Reads one bit without the mutex, which keeps publishing cheap. Type 70, if counted, is bit 6 of
// word 1 (70 / 64 and 70 % 64). A type beyond the table counts as wanted, so it is left to the
// filters at delivery and not lost here; a negative value becomes a large index and goes the same
// way.
bool EventDemultiplexer::IsWanted(types::EventName::Type type) const noexcept {
    const auto index = static_cast<std::uint32_t>(type);
    if (index >= kCountedTypes) {
        return true;
    }
    return (m_wanted[index / 64].load(std::memory_order_acquire) >> (index % 64) & 1) != 0;
}

// REQUIRES: m_mutex. To be called after every change of the lists or the storer: a bit left at 0
// makes Publish drop events that a new subscriber expects.
void EventDemultiplexer::RecountWanted() noexcept {
    // Built aside and stored at the end, so that a concurrent IsWanted never meets a bitmap that
    // has been cleared but not yet refilled.
    std::array<std::uint64_t, kCountedTypes / 64> wanted{};
    const auto taken = [&](std::uint32_t index) { return (wanted[index / 64] >> (index % 64) & 1) != 0; };
    const auto take = [&](std::uint32_t index) { wanted[index / 64] |= std::uint64_t{1} << (index % 64); };
    // An empty eventTypes lets every type through, and an exclusion wins over an inclusion: a type
    // in both sets is blocked.
    const auto lets = [](const SubscriberInfo& info, types::EventName::Type type) {
        return (info.eventTypes.empty() || info.eventTypes.count(type) != 0) &&
               info.excludedEventTypes.count(type) == 0;
    };
    // Types that are stored are wanted even with no subscriber at all, since they still have to
    // reach the storer.
    if (m_storer) {
        for (std::uint32_t index = 0; index < kCountedTypes; ++index) {
            if (IsStoredEventType(static_cast<types::EventName::Type>(index))) {
                take(index);
            }
        }
    }
    const auto takeLet = [&](const SubscriberInfo& info) {
        for (std::uint32_t index = 0; index < kCountedTypes; ++index) {
            if (lets(info, static_cast<types::EventName::Type>(index))) {
                take(index);
            }
        }
    };
    for (const auto& entry : m_remoteSubscribers) {
        takeLet(entry->info);
    }
    // The receivers that tell which types they act on are asked last, and only about the types that
    // nobody else takes.
    std::vector<std::pair<const SubscriberInfo*, ozu::objptr_t<IReceivedEventTypes>>> asking;
    for (const auto& entry : m_localSubscribers) {
        ozu::objptr_t<IReceivedEventTypes> actsOn;
        if (OZU_SUCCEEDED(ozu::query_interface_cast(entry->receiver, actsOn.Ref())) && actsOn) {
            try {
                asking.emplace_back(&entry->info, std::move(actsOn));
                continue;
            } catch (...) {
                // Counted as taking what its filter lets through.
            }
        }
        takeLet(entry->info);
    }
    // ActsOn is called with m_mutex held, so an implementation must not call back into a method
    // here that locks it. The checks run from cheap to dear: a type already taken or filtered out
    // is not asked about.
    for (const auto& [info, actsOn] : asking) {
        for (std::uint32_t index = 0; index < kCountedTypes; ++index) {
            const auto type = static_cast<types::EventName::Type>(index);
            if (!taken(index) && lets(*info, type) && actsOn->ActsOn(type)) {
                take(index);
            }
        }
    }
    // The words are stored one after another, so a reader may see some new and some old. Each type
    // depends on a single word, so its answer is always a whole one, from before or after the
    // change.
    for (std::size_t word = 0; word < wanted.size(); ++word) {
        m_wanted[word].store(wanted[word], std::memory_order_release);
    }
}

void EventDemultiplexer::HandOver(Event&& event) {
    // The storer calls PublishStoredEvent from its queue thread once it has stored the event; an event
    // it refuses (while the product stops) is lost, and the publisher is not told.
    if (m_storer) {
        m_storer->OnMessageReceive(std::move(event));
    } else {
        // Without a storer the round runs on the publisher's own thread, and Publish returns only
        // after the local receivers have been called.
        PublishStoredEvent(std::move(event));
    }
}

// Runs one delivery round: copy the lists, deliver unlocked, then clear away remote subscribers
// found dead. The snapshots share ownership of the entries, so one that is unsubscribed or retired
// during the round stays valid until the round ends.
result_t EventDemultiplexer::PublishStoredEvent(Event&& event) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " id=" << event.id << ", name=" << types::ToString(event.type)
                                  << ", level=" << types::ToString(event.dangerLevel));
    std::vector<Snapshot<IEventsReceiver*>> local;
    std::vector<Snapshot<ozu::objptr_t<IRemoteEventsReceiver>>> remote;
    std::unique_lock lock(m_mutex);
    // The snapshots are complete before any counter is raised, so a failed allocation changes nothing.
    local.reserve(m_localSubscribers.size());
    remote.reserve(m_remoteSubscribers.size());
    for (const auto& entry : m_localSubscribers) {
        local.push_back({entry});
    }
    for (const auto& entry : m_remoteSubscribers) {
        remote.push_back({entry});
    }
    {
        // The inner block ends the guard before Reap and the cleanup below. Delivering unlocked
        // lets a receiver publish or subscribe from its handler without blocking on m_mutex.
        RoundGuard round(m_mutex, local, remote);
        lock.unlock();
        for (auto& snapshot : local) {
            Deliver(event, snapshot);
        }
        for (auto& snapshot : remote) {
            Deliver(event, snapshot);
        }
    }
    Reap(false);
    const auto deadCount = std::count_if(remote.begin(), remote.end(), [](const auto& s) { return s.dead; });
    if (deadCount == 0) {
        return ozu::sOk;
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Found " << deadCount << " dead subscribers");
    RemoteList removed;  // released after the lock
    {
        std::lock_guard relock(m_mutex);
        for (const auto& snapshot : remote) {
            // The lock was released since the snapshot, so another round or an unsubscription may
            // have taken the entry off already; it must not be removed twice.
            if (!snapshot.dead || !snapshot.entry->listed) {
                continue;
            }
            // Found by the entry itself: a receiver that subscribed anew meanwhile keeps its new entry.
            for (auto position = m_remoteSubscribers.begin(); position != m_remoteSubscribers.end();
                 ++position) {
                if (*position == snapshot.entry) {
                    Unlist(m_remoteSubscribers, position, removed);
                    break;
                }
            }
        }
        RecountWanted();
    }
    // A delivery that is still under way must not hold up this round: its thread is joined later.
    Retire(removed, false);
    return ozu::sOk;
}

// Whether the event is for the snapshot's subscriber, with the trace that says so.
template <class R>
bool Matches(ozu::ITracer* tracer, const Event& event, const Subscriber<R>& entry) noexcept {
    const bool matched = MatchEvent(event, entry.info);
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "Event " << types::ToString(event.type) << (matched ? " matched to " : " not matched to ")
                       << entry.info.name << "(" << Address(entry.receiver) << ")");
    return matched;
}

void EventDemultiplexer::Deliver(const Event& event, Snapshot<IEventsReceiver*>& snapshot) noexcept {
    const Subscriber<IEventsReceiver*>& entry = *snapshot.entry;
    if (entry.receiver != nullptr && Matches(GetTracer(), event, entry)) {
        // A local receiver stays subscribed whatever it answers.
        (void)delivery::Receive(GetTracer(), *entry.receiver, entry.info.name, event);
    }
}

void EventDemultiplexer::Deliver(const Event& event,
                                 Snapshot<ozu::objptr_t<IRemoteEventsReceiver>>& snapshot) noexcept {
    const Subscriber<ozu::objptr_t<IRemoteEventsReceiver>>& entry = *snapshot.entry;
    if (!entry.receiver || !entry.delivery) {
        return;
    }
    // A remote receiver is not called here: the event goes into its queue, so a slow client does
    // not hold up the round. An exception while queuing loses this event for this subscriber
    // alone.
    if (!entry.delivery->Dead() && Matches(GetTracer(), event, entry)) {
        try {
            (void)entry.delivery->Enqueue(event);
        } catch (...) {
            (void)ozu::ManageException(GetTracer(), "Cannot queue an event for a remote subscriber: ");
        }
    }
    // Read after the attempt to queue, so that a delivery that died in the meantime is also
    // removed by this round.
    snapshot.dead = entry.delivery->Dead();
}

// Stops the deliveries of entries already off the list. With wait set their threads are joined
// here, except when the caller is on that very thread, which cannot join itself; such a delivery,
// or one still running without wait, is parked in m_retired for Reap. Call it without m_mutex,
// which it locks.
void EventDemultiplexer::Retire(RemoteList& removed, bool wait) {
    std::vector<std::shared_ptr<RemoteDelivery>> joined;
    for (const auto& entry : removed) {
        if (!entry->delivery) {
            continue;
        }
        entry->delivery->Stop();
        if ((wait && !entry->delivery->OnOwnThread()) || entry->delivery->Finished()) {
            joined.push_back(entry->delivery);
        } else {
            std::lock_guard lock(m_mutex);
            m_retired.push_back(entry->delivery);
        }
    }
    // The delivery under way to each of them ends first.
    for (const auto& delivery : joined) {
        delivery->Join();
    }
}

// Joins parked deliveries: the finished ones after each round, or all of them at the stop, which
// may block. They are moved out under the lock and joined after it, so that a slow ending does not
// hold up the bus.
void EventDemultiplexer::Reap(bool all) {
    std::vector<std::shared_ptr<RemoteDelivery>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto position = m_retired.begin(); position != m_retired.end();) {
            if (all || (*position)->Finished()) {
                ended.push_back(std::move(*position));
                position = m_retired.erase(position);
            } else {
                ++position;
            }
        }
    }
    for (const auto& delivery : ended) {
        delivery->Join();
    }
}

result_t EventDemultiplexer::Subscribe(IEventsReceiver* receiver, const EventFilter& filter) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " (" << static_cast<const void*>(receiver) << ")");
    return AddSubscriber(m_localSubscribers, receiver, filter, false, 0);
}

result_t EventDemultiplexer::Subscribe(IRemoteEventsReceiver* receiver, const EventFilter& filter,
                                       const ozu::optional_t<UserCred>& cred) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " (" << static_cast<const void*>(receiver) << ")");
    const Role::Type role = GetEffectiveRole(cred);
    // Tested first, so a caller with both User and Admin bits is not restricted. A caller with the
    // User bit alone is limited to his uid, and a role with none of the three bits is refused.
    if ((role & (Role::Admin | Role::Auditor)) != 0) {
        return AddSubscriber(m_remoteSubscribers, receiver, filter, false, 0);
    }
    if ((role & Role::User) != 0) {
        // A User role comes only from a credential: no credential counts as Admin.
        return AddSubscriber(m_remoteSubscribers, receiver, filter, true, cred->uid);
    }
    return ozu::eAccessDenied;
}

result_t EventDemultiplexer::Unsubscribe(IEventsReceiver* receiver) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " (" << static_cast<const void*>(receiver) << ")");
    return RemoveSubscriber(m_localSubscribers, receiver);
}

result_t EventDemultiplexer::Unsubscribe(IRemoteEventsReceiver* receiver) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " (" << static_cast<const void*>(receiver) << ")");
    // The caller's receiver stays alive for the whole call, even when its entry goes meanwhile.
    const ozu::objptr_t<IRemoteEventsReceiver> hold(receiver);
    return RemoveSubscriber(m_remoteSubscribers, receiver);
}

template <class R, class Receiver>
result_t EventDemultiplexer::AddSubscriber(List<R>& list, Receiver* receiver, const EventFilter& filter,
                                           bool userRestricted, std::uint32_t userId) {
    if (receiver == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::types::string16_t name;
        const result_t named = GetName(receiver, name);
        if (OZU_FAILED(named)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kSubscriberNameCheck, named, "Cannot get receiver name");
            return named;
        }
        // Built before the lock: it may call the task manager.
        auto entry = std::make_shared<Subscriber<R>>(
            R(receiver), BuildSubscriberInfo(GetServiceLocator(), GetTracer(), filter, std::move(name),
                                             userRestricted, userId));
        if constexpr (std::is_same_v<Receiver, IRemoteEventsReceiver>) {
            entry->delivery = std::make_shared<RemoteDelivery>(entry->receiver, entry->info.name,
                                                               ozu::objptr_t<ozu::ITracer>(GetTracer()));
        }
        {
            std::lock_guard lock(m_mutex);
            // The search and the insertion share one locked section, so of two threads that
            // subscribe the same receiver at once one succeeds and the other gets eFail. Identity
            // is the receiver's address, not its name.
            const bool subscribed = std::any_of(list.begin(), list.end(), [&](const auto& existing) {
                return Address(existing->receiver) == receiver;
            });
            if (!subscribed) {
                list.push_back(entry);
                RecountWanted();
                OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                          "Subscriber '" << entry->info.name << "' successfully subscribed.");
                return ozu::sOk;
            }
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  "Subscriber '" << entry->info.name << "' already subscribed.");
        if (entry->delivery) {
            entry->delivery->Join();  // it never delivered anything
        }
        return ozu::eFail;
    } catch (...) {
        return ozu::ManageException(GetTracer(), "Cannot subscribe");
    }
}

// Returns once no round counts the entry any more, so a local receiver may be destroyed
// afterwards. A local receiver must not call this from its own OnMessageReceive: the round that
// called it keeps the counter above zero, and the wait would be for itself.
template <class R, class Receiver>
result_t EventDemultiplexer::RemoveSubscriber(List<R>& list, Receiver* receiver) {
    if (receiver == nullptr) {
        return ozu::eInvalidArgument;
    }
    ozu::types::string16_t name;
    const result_t named = GetName(receiver, name);
    if (OZU_FAILED(named)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kReceiverNameCheck, named, "Cannot get receiver name");
        return named;
    }
    if (m_stopped) {
        OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                  "Can't unsubscribe '" << name << "'. Application is already stopped");
        return ozu::eFail;
    }
    List<R> removed;  // released after the lock
    {
        std::unique_lock lock(m_mutex);
        auto position = list.begin();
        while (position != list.end() && Address((*position)->receiver) != receiver) {
            ++position;
        }
        if (position == list.end()) {
            OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                      "Can't unsubscribe '" << name << "'. It is not subscribed.");
            return ozu::eFail;
        }
        // The entry may leave the list while we wait (stop, or a round found it dead); holding it keeps
        // it valid.
        const Entry<R> entry = *position;
        // The wait releases the mutex, so rounds can finish and others can change the list. The
        // listed test ends it when someone else removes the entry first; that still counts as
        // success below.
        entry->deliveriesFinished.wait(lock, [&] { return entry->activeDeliveries == 0 || !entry->listed; });
        if (entry->listed) {
            // Searched anew because the list may have changed during the wait. The loop needs no
            // end check: listed is true only while the entry is in the list, and the mutex is
            // held.
            for (position = list.begin(); *position != entry; ++position) {
            }
            Unlist(list, position, removed);
            RecountWanted();
        }
    }
    if constexpr (std::is_same_v<R, ozu::objptr_t<IRemoteEventsReceiver>>) {
        // No delivery to the receiver runs or starts once this returns.
        Retire(removed, true);
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Subscriber '" << name << "' successfully unsubscribed.");
    return ozu::sOk;
}

template <class R>
void EventDemultiplexer::Unlist(List<R>& list, typename List<R>::iterator position,
                                List<R>& removed) noexcept {
    (*position)->listed = false;
    (*position)->deliveriesFinished.notify_all();
    // Splicing moves the node without allocating or copying, so it cannot fail, and the entry
    // lives on in removed until the caller lets it go outside the lock.
    removed.splice(removed.end(), list, position);
}

// Takes one storer at a time; a second is refused until UnsubscribeStorer. The recount matters as
// much as the pointer: without it Publish would go on dropping stored types that no subscriber
// takes.
result_t EventDemultiplexer::SubscribeStorer(INonRemoteEventReceiver& storer) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (m_storer) {
        return ozu::eFail;
    }
    m_storer = &storer;
    std::lock_guard lock(m_mutex);
    RecountWanted();
    return ozu::sOk;
}

result_t EventDemultiplexer::UnsubscribeStorer() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // From here on events go straight to the subscribers, and the recount drops the types that
    // were wanted only for storing.
    m_storer.reset();
    std::lock_guard lock(m_mutex);
    RecountWanted();
    return ozu::sOk;
}

}  // namespace qel
