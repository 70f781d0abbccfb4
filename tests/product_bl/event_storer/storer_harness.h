#pragma once
// The event bus and the event storer wired as the service wires them, over a root locator with the
// heap allocator, a tracer and a settings provider of the caller's choosing; a receiver subscribed to
// every event type records what is delivered. Shared by the storer's tests and the ingest benchmark.
// Built and torn down by one thread; the receiver is called on the storer's queue thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/allocator/heap_allocator.h"
#include "platform/root_locator/root_locator.h"
#include "product_bl/event_demultiplexer/event_demultiplexer.h"
#include "product_bl/event_storer/event_storer.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

// Answers with its settings, or with failure once `answersLeft` has run out (negative: never).
class FakeSettingsProvider final : public StackObject<qel::INonRemoteAppSettingsProvider> {
public:
    result_t GetShadowedAppSettings(qel::settings::AppSettings& out) override {
        std::lock_guard lock(m_mutex);
        if (answersLeft == 0) {
            return failure;
        }
        if (answersLeft > 0) {
            --answersLeft;
        }
        out = settings;
        return ozu::sOk;
    }
    void SetMaxEventsNumber(std::uint32_t maximum) {
        std::lock_guard lock(m_mutex);
        settings.maxEventsNumber = maximum;
    }

    qel::settings::AppSettings settings;
    int answersLeft = -1;
    result_t failure = ozu::eFail;

private:
    std::mutex m_mutex;
};

// Records every delivered event; `onEvent` runs first, on the delivering thread.
class RecordingReceiver final : public StackObject<qel::IEventsReceiver> {
public:
    result_t OnMessageReceive(const qel::Event& event) override {
        if (onEvent) {
            onEvent(event);
        }
        std::lock_guard lock(m_mutex);
        if (keepEvents) {
            m_events.push_back(event);
        }
        if (++m_count >= m_awaited) {
            m_changed.notify_all();
        }
        return ozu::sOk;
    }
    result_t GetReceiverName(ozu::types::string16_t& name) override {
        name = u"RecordingReceiver";
        return ozu::sOk;
    }

    // The first `count` delivered events (none unless kept), once there are that many; throws after a
    // minute without them.
    std::vector<qel::Event> WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_awaited = count;
        if (!m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_count >= count; })) {
            throw std::runtime_error("events were not delivered");
        }
        const std::size_t kept = std::min(count, m_events.size());
        return std::vector<qel::Event>(m_events.begin(),
                                       m_events.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

    std::function<void(const qel::Event&)> onEvent;
    bool keepEvents = true;  // set before the first event

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<qel::Event> m_events;
    std::size_t m_count = 0;
    std::size_t m_awaited = 0;  // the waiter wants waking only once this many have come
};

class StorerHarness {
public:
    // tracer may be null (then nothing is traced).
    explicit StorerHarness(ozu::ITracer* tracer) {
        Check(platform::CreateRootLocator(m_locator.Ref()), "root locator");
        ozu::objptr_t<ozu::IAllocator> allocator;
        Check(platform::CreateHeapAllocator(allocator.Ref()), "allocator");
        Check(m_locator->Register(allocator), "allocator registration");
        Check(m_locator->Register(ozu::IidOf<ozu::ITracer>(), 0,
                                  tracer != nullptr ? tracer : ozu::detail::NullTracer::Instance()),
              "tracer registration");
        Check(m_locator->Register(ozu::IidOf<qel::INonRemoteAppSettingsProvider>(), 0, &provider),
              "settings");
        Check(ozu::CreateInstance(m_locator.get(), m_bus.Ref()), "event bus");
        Check(m_locator->Register(ozu::IidOf<qel::IPublisherForStoredEvents>(), 0,
                                  static_cast<qel::IPublisherForStoredEvents*>(m_bus.get())),
              "publisher registration");
        qel::EventFilter everything;
        everything.excludedEventTypes.clear();
        Check(m_bus->Subscribe(&receiver, everything), "subscription");
    }
    ~StorerHarness() {
        Stop();
        m_bus->Unsubscribe(&receiver);
        m_bus.reset();
        m_locator->Clear();
    }

    // Creates the storer on the database file and offline-events directory; its result.
    result_t Start(const std::string& databasePath, const qel::OfflineEventsSource& offlineEvents) {
        provider.settings.eventsStoragePath = databasePath.c_str();
        auto* storer =
            new ozu::Object<qel::EventStorer, ozu::SimpleObjectFactory>(m_locator.get(), offlineEvents);
        const result_t result = storer->FinalConstruct();
        if (OZU_FAILED(result)) {
            storer->Release();
            return result;
        }
        m_storer.reset(storer);
        storer->Release();
        return m_bus->SubscribeStorer(*m_storer);
    }
    // Lets the storer write what it has accepted and releases it.
    void Stop() {
        if (m_storer) {
            m_bus->UnsubscribeStorer();
            m_storer.reset();
        }
    }

    qel::EventDemultiplexer& Bus() { return *m_bus; }
    qel::EventStorer& Storer() { return *m_storer; }

    FakeSettingsProvider provider;
    RecordingReceiver receiver;

private:
    static void Check(result_t result, const char* what) {
        if (OZU_FAILED(result)) {
            throw std::runtime_error(std::string("cannot set up the ") + what);
        }
    }

    ozu::objptr_t<platform::RootLocator> m_locator;
    ozu::objptr_t<qel::EventDemultiplexer> m_bus;
    ozu::objptr_t<qel::EventStorer> m_storer;
};

}  // namespace vorn_test
