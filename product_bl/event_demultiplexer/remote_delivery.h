#pragma once

// The deliveries to one remote subscriber: a bounded queue of the events that matched its filter, drained
// in order by a thread of its own, so that a subscriber that reads slowly or not at all holds up nobody
// but itself. It dies when a delivery fails with the transport's disconnection (its peer went, or the
// call timed out) or when an event finds its queue full; a dead one receives nothing more and waits for
// the bus to drop it. The service gives up on a dead subscriber for good: its thread ends the channel the
// receiver is reached through (ozu::IRemoteObject), so that the client learns at once that it has lost
// events instead of waiting for ever for those that will not come.
//
// Any thread may queue and stop. REQUIRES: Stop and then Join (or Join alone, which stops) before the
// object goes; Join must not run on the delivery's own thread (OnOwnThread tells).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"

namespace qel {

class RemoteDelivery {
public:
    // Events that may wait for one subscriber, and for all remote subscribers of the process together:
    // a client that reads a run's per-object events as they come keeps up within the first, and a few
    // clients that read nothing hold no more than the second.
    static constexpr std::size_t kQueueCapacity = 16384;
    static constexpr std::size_t kProcessCapacity = 65536;

    // Starts the delivery thread; throws what starting a thread throws.
    RemoteDelivery(ozu::objptr_t<IRemoteEventsReceiver> receiver, ozu::types::string16_t name,
                   ozu::objptr_t<ozu::ITracer> tracer, std::size_t capacity = kQueueCapacity);
    ~RemoteDelivery();
    RemoteDelivery(const RemoteDelivery&) = delete;
    RemoteDelivery& operator=(const RemoteDelivery&) = delete;

    // Queues a copy of event behind the others; false when the subscriber is dead, stopped, or its queue
    // is full (which kills it). Throws what copying the event throws.
    bool Enqueue(const Event& event);
    bool Dead() const;
    // Nothing more is delivered: the queued events are dropped; the delivery under way ends on its own.
    void Stop() noexcept;
    // Stops and waits for the delivery thread to end.
    void Join() noexcept;
    bool OnOwnThread() const noexcept { return std::this_thread::get_id() == m_thread.get_id(); }
    // The thread has ended: Join returns at once.
    bool Finished() const;

private:
    void Run() noexcept;
    void Deliver(const Event& event) noexcept;
    // Ends the receiver's channel, when it is reached through one.
    void GiveUp() noexcept;
    // Empties the queue. REQUIRES: m_mutex.
    void ClearLocked() noexcept;

    const ozu::objptr_t<IRemoteEventsReceiver> m_receiver;
    const ozu::types::string16_t m_name;
    const ozu::objptr_t<ozu::ITracer> m_tracer;
    const std::size_t m_capacity;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Event> m_queue;
    bool m_stopping = false;
    bool m_dead = false;
    bool m_finished = false;
    std::thread m_thread;  // last: started once the rest is ready
};

}  // namespace qel
