/*
 * Moves events from the connection's thread to the command's thread and lets signals end the wait
 * in an orderly way. OnMessageReceive appends to a queue and raises a flag; Wait sleeps on that
 * flag, takes the whole queue and passes the events to HandleEvent. The queue and the flag have
 * separate locks, and neither is held while a handler runs. Subscribe has to come before Wait,
 * because it clears the stop and interrupt flags and installs the handlers that Unsubscribe later
 * removes.
 */
#include "remote_actions/subscription/isubscription.h"

#include <signal.h>

#include <utility>

#include "ozu/exceptions/exceptions.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/trace/trace.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel::remote_actions {

namespace {

// Set by the signal handler, consumed by Wait; one for the process, as signal dispositions are.
std::atomic<int> g_interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free flag");

// Only stores a flag, since locking, tracing or notifying a condition is not allowed in a signal
// handler. Wait is therefore not woken by it and notices the signal on its next turn, after about
// 100 ms when idle.
void OnInterruptSignal(int) {
    g_interrupted.store(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};
// With SIGPIPE ignored, a write to a closed connection returns an error instead of ending the
// process; with SIGHUP ignored, closing the terminal does not end the command.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGHUP};

}  // namespace

ISubscription::ISubscription(ozu::IServiceLocator* locator)
    : ObjectRootEx(locator), m_receiverName(u"vorn-control") {}

ISubscription::~ISubscription() = default;

result_t ISubscription::OnMessageReceive(const Event& event) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    try {
        {
            // The event is queued before the flag is raised, so a Wait that sees the flag also
            // finds the event. In the opposite order it could clear the flag, find nothing and
            // leave the event for a later turn.
            const std::lock_guard<std::recursive_mutex> lock(m_queueLock);
            m_queue.push_back(event);
        }
        {
            // Raising the flag under the condition's mutex keeps the notification from falling
            // between Wait's test of the flag and its sleep.
            const std::lock_guard<std::mutex> lock(m_signalLock);
            m_signalled = true;
        }
        m_queueCondition.notify_one();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(GetTracer(), "Cannot queue event: ");
    }
}

result_t ISubscription::GetReceiverName(ozu::types::string16_t& name) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    name = m_receiverName;
    return ozu::sOk;
}

result_t ISubscription::Subscribe(ozu::IServiceLocator* remote, const EventFilter& filter) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_subscription.reset();
    OZU_CHECK_RESULT(ozu::GetInterface(remote, m_subscription.Ref()), "Cannot get IEventSubscriber");
    return Subscribe(filter);
}

result_t ISubscription::Subscribe(IRemoteEventsSubscription* subscription, const EventFilter& filter) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_subscription = subscription;
    return Subscribe(filter);
}

result_t ISubscription::Subscribe(const EventFilter& filter) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // The flags are cleared before the handlers go in, so a signal that comes after that is kept
    // for Wait. The handlers go in before the service is asked, so SIGINT cannot kill the process
    // while a subscription exists. A second Subscribe without Unsubscribe in between fails, as the
    // SIGINT handler is still installed.
    g_interrupted.store(0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_stop.store(false);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (const int signum : kInterruptSignals) {
        OZU_CHECK_RESULT(SetSignalHandler(signum, &OnInterruptSignal));
    }
    for (const int signum : kIgnoredSignals) {
        OZU_CHECK_RESULT(SetSignalHandler(signum, SIG_IGN));
    }
    // A null subscription interface was handed in: there is nothing to subscribe with.
    const result_t subscribed =
        m_subscription ? m_subscription->Subscribe(this, filter, {}) : ozu::eNoInterface;
    OZU_CHECK_RESULT(subscribed, "Cannot subscribe");
    return ozu::sOk;
}

result_t ISubscription::Unsubscribe() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // The service is told first, while the signals are still caught. Without a held interface only
    // the signals are reset.
    if (m_subscription) {
        const result_t result = m_subscription->Unsubscribe(this);
        if (OZU_FAILED(result)) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot unsubscribe, result " << result);
        }
        m_subscription.reset();
    }
    for (const int signum : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
        OZU_CHECK_RESULT(SetSignalHandler(signum, SIG_DFL));
    }
    return ozu::sOk;
}

result_t ISubscription::Wait(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    using Clock = std::chrono::steady_clock;
    // One nanosecond under 2 s, as the test below is a strict "greater": an elapsed time of
    // exactly 2 s already triggers the check.
    constexpr auto kCheckInterval = std::chrono::nanoseconds(1'999'999'999);
    Clock::time_point lastCheck = Clock::now();
    result_t result = ozu::sOk;
    while (!m_stop.load()) {
        const Clock::time_point deadline = Clock::now() + m_waitInterval;
        {
            std::unique_lock<std::mutex> lock(m_signalLock);
            m_queueCondition.wait_until(lock, deadline, [this] { return m_signalled; });
            m_signalled = false;
        }
        // Swapping empties the queue in one step, so deliveries are not held up by a slow handler.
        // Events that arrive meanwhile wait for the next turn.
        std::deque<Event> taken;
        {
            const std::lock_guard<std::recursive_mutex> lock(m_queueLock);
            taken.swap(m_queue);
        }
        for (const Event& event : taken) {
            const result_t handled = HandleEvent(event);
            if (OZU_FAILED(handled)) {
                return handled;
            }
            // Handler results 0, 5, 0 give 5, and 5, 7 give 7: a later 0 does not erase an earlier
            // code.
            if (handled != ozu::sOk) {
                result = handled;
            }
        }
        // The exchange takes the flag back to 0, so several signals within one turn count once. A
        // failed exchange overwrites the expected value, which is why it is set anew on each turn.
        int interrupted = 1;
        if (g_interrupted.compare_exchange_strong(interrupted, 0)) {
            HandleInterrupt();
            continue;
        }
        if (remote != nullptr && Clock::now() - lastCheck > kCheckInterval) {
            ozu::objptr_t<IQelTaskManager> taskManager;
            OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot ping connection");
            lastCheck = Clock::now();
        }
    }
    return result;
}

void ISubscription::Stop() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Does not wake Wait, which tests the flag only at the start of a turn.
    m_stop.store(true);
}

void ISubscription::HandleInterrupt() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    Stop();
}

result_t ISubscription::SetSignalHandler(int signum, SaHandler handler) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    // Only a handler function is checked against what is installed; SIG_DFL and SIG_IGN replace
    // anything, which Unsubscribe needs to remove OnInterruptSignal.
    if (handler != SIG_DFL && handler != SIG_IGN) {
        struct sigaction previous {};
        if (sigaction(signum, nullptr, &previous) != 0) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get prev signal handler for signum=" << signum);
            return ozu::eFail;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            OZU_TRACE(GetTracer(), ozu::eTraceError,
                      "Signal handler is already set for signum=" << signum << " to " << 1 << " value");
            return ozu::eFail;
        }
    }
    if (sigaction(signum, &action, nullptr) != 0) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot set signal handler for signum=" << signum);
        return ozu::eFail;
    }
    return ozu::sOk;
}

SubscriptionGuard::~SubscriptionGuard() {
    if (m_subscription == nullptr) {
        return;
    }
    // An exception must not leave a destructor, least of all while another one is unwinding the
    // stack.
    try {
        m_subscription->Unsubscribe();
    } catch (...) {
        ozu::ManageException(m_subscription->GetTracer(), "Cannot unsubscribe: ");
    }
}

void SubscriptionGuard::Unsubscribe() {
    // The pointer is cleared before the call, so if Unsubscribe throws, the destructor does not
    // try again. Call this at most once per guard.
    std::exchange(m_subscription, nullptr)->Unsubscribe();
}

}  // namespace qel::remote_actions
