#pragma once

// ISubscription: the base of the commands that follow the service's events (task start and stop, scans,
// waiting for events). It makes the command a remote event receiver, subscribes it with a filter over
// the control connection, queues what the service delivers and hands the queued events one by one to
// the command's HandleEvent in Wait. While subscribed, SIGINT and SIGTERM only set a process-wide
// interrupt flag that Wait turns into HandleInterrupt; SIGPIPE and SIGHUP are ignored.
//
// Threads: OnMessageReceive and GetReceiverName run on the connection's thread; everything else on the
// command's thread. Requires a local locator with an allocator and a tracer. The concrete command's
// framework object supplies the reference counting.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/events/event_interfaces.h"

namespace qel::remote_actions {

class ISubscription : public IRemoteEventsReceiver, public ozu::ObjectRootEx<ozu::DefaultServiceStrategy> {
public:
    using SaHandler = void (*)(int);

    // Throws ozu::GetInterfaceException when the locator has no allocator or tracer.
    explicit ISubscription(ozu::IServiceLocator* locator);

    // Copies the event into the queue and wakes Wait; an allocation failure is traced and returned.
    result_t OnMessageReceive(const Event& event) override;
    // "vorn-control"; 0.
    result_t GetReceiverName(ozu::types::string16_t& name) const override;

    // Holds the remote locator's IRemoteEventsSubscription and subscribes through it. Throws
    // ozu::CheckResultFailedException: "Cannot get IEventSubscriber", "Expression failed" (a signal
    // disposition could not be set, or a handler function is already installed), "Cannot subscribe".
    result_t Subscribe(ozu::IServiceLocator* remote, const EventFilter& filter);
    // The same through a subscription interface obtained elsewhere (one reference taken).
    result_t Subscribe(IRemoteEventsSubscription* subscription, const EventFilter& filter);
    // Ends the deliveries (a refusal is only traced), drops the subscription interface and restores
    // the default disposition of the four signals; throws "Expression failed" when one cannot be set.
    result_t Unsubscribe();

    // Hands queued events to HandleEvent until Stop: returns a negative handler result at once, else
    // the last non-zero one (0 when there was none). Every 2 seconds or more it asks `remote` for the
    // task manager as a check that the connection answers (none with a null `remote`); a failed check
    // throws ozu::CheckResultFailedException "Cannot ping connection". Handler exceptions pass through.
    result_t Wait(ozu::IServiceLocator* remote);
    // Ends Wait after the events already taken are handled.
    void Stop();

    // sOk, or eFail when the disposition cannot be read or set, or when `handler` is a function and a
    // handler function is already installed for the signal.
    result_t SetSignalHandler(int signum, SaHandler handler);

protected:
    ~ISubscription();

    // Subscribes with the filter, through the event subscription of the remote locator or through one
    // that another remote object gave, runs `run` (the request whose events the command follows, and
    // the wait) and unsubscribes. An exception out of `run` unsubscribes too, a failure of that only
    // traced, and goes on. Returns what `run` returns; throws what Subscribe and Unsubscribe throw.
    template <class Source, class Run>
    auto WhileSubscribed(Source* source, const EventFilter& filter, Run&& run);

    // Called on the command's thread with no lock held, once per event in arrival order.
    virtual result_t HandleEvent(const Event& event) = 0;
    // SIGINT or SIGTERM arrived during Wait; stops the wait.
    virtual void HandleInterrupt();

private:
    result_t Subscribe(const EventFilter& filter);

    const ozu::types::string16_t m_receiverName;
    std::recursive_mutex m_queueLock;
    std::deque<Event> m_queue;
    std::mutex m_signalLock;
    std::condition_variable m_queueCondition;  // waits on the steady clock
    bool m_signalled = false;                  // auto-reset: cleared by the turn that sees it
    const std::chrono::milliseconds m_waitInterval{100};
    std::atomic<bool> m_stop{false};
    ozu::objptr_t<IRemoteEventsSubscription> m_subscription;
};

// Unsubscribes on every way out of a scope; a failure then is traced, not thrown. Call Unsubscribe on
// the normal way out so that its failure is reported.
class SubscriptionGuard {
public:
    explicit SubscriptionGuard(ISubscription& subscription) : m_subscription(&subscription) {}
    ~SubscriptionGuard();
    SubscriptionGuard(const SubscriptionGuard&) = delete;
    SubscriptionGuard& operator=(const SubscriptionGuard&) = delete;

    void Unsubscribe();

private:
    ISubscription* m_subscription;
};

template <class Source, class Run>
auto ISubscription::WhileSubscribed(Source* source, const EventFilter& filter, Run&& run) {
    Subscribe(source, filter);
    SubscriptionGuard subscription(*this);
    auto result = std::forward<Run>(run)();
    subscription.Unsubscribe();
    return result;
}

}  // namespace qel::remote_actions
