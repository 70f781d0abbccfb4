#include "product_bl/event_demultiplexer/remote_delivery.h"

#include <utility>

#include "ozu/rtl/remote_object.h"
#include "product_bl/event_demultiplexer/delivery_traces.h"

namespace qel {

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
    if (m_queue.size() >= m_capacity) {
        m_dead = true;
        m_queue.clear();
        m_wake.notify_one();
        lock.unlock();
        OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                  "Subscriber '" << m_name << "' is dropped: " << m_capacity << " events wait for it");
        return false;
    }
    m_queue.push_back(event);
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
    m_queue.clear();
    m_wake.notify_one();
}

void RemoteDelivery::Join() noexcept {
    Stop();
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
        const Event event = std::move(m_queue.front());
        m_queue.pop_front();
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
        m_dead = true;
        m_queue.clear();
    }
    OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
              "Subscriber '" << m_name << "' is dropped: its delivery failed or timed out");
}

}  // namespace qel
