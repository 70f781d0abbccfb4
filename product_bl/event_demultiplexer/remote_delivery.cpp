/*
 * Queues events for one remote receiver and sends them in order from a dedicated thread. Enqueue
 * adds at the back under the mutex; Run takes from the front and calls Deliver with the mutex
 * released. A full queue or a disconnected delivery sets the dead flag, which Run answers by
 * ending the channel. The queues of all these objects share one process-wide count, so a queue and
 * the count must change together.
 */
#include "product_bl/event_demultiplexer/remote_delivery.h"

#include <atomic>
#include <utility>

#include "ozu/rtl/remote_object.h"
#include "product_bl/event_demultiplexer/delivery_traces.h"

namespace qel {

namespace {

// Events queued for all remote subscribers of the process.
std::atomic<std::size_t> g_queued{0};

}  // namespace

// The size is subtracted before the clear, so the process count falls by exactly this queue's
// share; a repeated call subtracts 0.
void RemoteDelivery::ClearLocked() noexcept {
    g_queued.fetch_sub(m_queue.size());
    m_queue.clear();
}

RemoteDelivery::RemoteDelivery(ozu::objptr_t<IRemoteEventsReceiver> receiver, ozu::types::string16_t name,
                               ozu::objptr_t<ozu::ITracer> tracer, std::size_t capacity)
    : m_receiver(std::move(receiver)),
      m_name(std::move(name)),
      m_tracer(std::move(tracer)),
      m_capacity(capacity),
      m_thread(&RemoteDelivery::Run, this) {}

RemoteDelivery::~RemoteDelivery() {
    Join();
}

bool RemoteDelivery::Enqueue(const Event& event) {
    std::unique_lock lock(m_mutex);
    if (m_dead || m_stopping) {
        return false;
    }
    const std::size_t waiting = m_queue.size();
    // With the default capacity, an event that finds 16384 waiting kills the subscriber; so does
    // one that finds 65536 queued over the whole process, however short this queue is.
    if (waiting >= m_capacity || g_queued.load() >= kProcessCapacity) {
        m_dead = true;
        ClearLocked();
        m_wake.notify_one();
        lock.unlock();
        OZU_TRACE(
            m_tracer.get(), ozu::eTraceWarning,
            "Subscriber '" << m_name << "' is dropped: " << waiting << " events wait for it"
                           << (waiting < m_capacity ? ", and the remote subscribers' queues are full" : ""));
        return false;
    }
    m_queue.push_back(event);
    g_queued.fetch_add(1);
    m_wake.notify_one();
    return true;
}

bool RemoteDelivery::Dead() const {
    std::lock_guard lock(m_mutex);
    return m_dead;
}

bool RemoteDelivery::Finished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void RemoteDelivery::Stop() noexcept {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    ClearLocked();
    m_wake.notify_one();
}

void RemoteDelivery::Join() noexcept {
    Stop();
    // Once joined, the thread is no longer joinable, so the destructor may follow an earlier Join.
    // A thread that joined itself would deadlock.
    if (m_thread.joinable() && !OnOwnThread()) {
        m_thread.join();
    }
}

void RemoteDelivery::Run() noexcept {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || m_dead || !m_queue.empty(); });
        if (m_dead) {
            // Also when the bus has stopped the delivery since: a dead subscriber is given up on.
            lock.unlock();
            GiveUp();
            lock.lock();
            break;
        }
        if (m_stopping) {
            break;
        }
        // The event leaves the queue before the mutex is released, so Enqueue and Stop need not
        // wait for a slow call, and clearing the queue cannot touch the event under way.
        const Event event = std::move(m_queue.front());
        m_queue.pop_front();
        g_queued.fetch_sub(1);
        lock.unlock();
        Deliver(event);
        lock.lock();
    }
    m_finished = true;
}

void RemoteDelivery::GiveUp() noexcept {
    ozu::objptr_t<ozu::IRemoteObject> channel;
    if (OZU_SUCCEEDED(ozu::query_interface_cast(m_receiver.get(), channel.Ref()))) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Subscriber '" << m_name << "' is disconnected");
        channel->Disconnect();
    }
}

void RemoteDelivery::Deliver(const Event& event) noexcept {
    const result_t result = delivery::Receive(m_tracer.get(), *m_receiver, m_name, event);
    if (result != ozu::remoting::eDisconnected) {
        return;  // delivered, or refused by a receiver that stays subscribed
    }
    OZU_TRACE(m_tracer.get(), ozu::eTraceDebug, m_name << " is possible dead, remove it");
    {
        std::lock_guard lock(m_mutex);
        // No wake is needed: this runs on the delivery thread, and Run meets the flag on its next
        // pass.
        m_dead = true;
        ClearLocked();
    }
    OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
              "Subscriber '" << m_name << "' is dropped: its delivery failed or timed out");
}

}  // namespace qel
