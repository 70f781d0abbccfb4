#pragma once
// Test doubles around the event bus: a locator with a heap allocator, a recording tracer and a task
// manager (which a test may refuse), receivers that record what they get, and a storer that numbers the
// events it queues when the test flushes it. They live on the test's stack.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ozu/rtl/remote_object.h"
#include "ozu/trace/recording_tracer.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/task_manager/task_manager.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_locator.h"
#include "tests/support/heap_allocator.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

class FakeTaskManager final : public StackObject<TaskManagerStub> {
public:
    std::map<std::u16string, qel::core::TaskInfo> tasks;

    result_t GetTaskList(ozu::types::vector_t<qel::core::TaskInfo>&,
                         const ozu::optional_t<qel::UserCred>&) override {
        return ozu::eNotImplemented;
    }
    result_t GetTaskInfo(const ozu::types::string16_t& name, qel::core::TaskInfo& info,
                         const ozu::optional_t<qel::UserCred>&) override {
        const auto found = tasks.find(std::u16string(name.data(), name.size()));
        if (found == tasks.end()) {
            return ozu::eNotFound;
        }
        info = found->second;
        return ozu::sOk;
    }
};

class BusLocator final : public FakeLocator {
public:
    BusLocator() {
        Offer<ozu::IAllocator>(&allocator)
            .Offer<ozu::ITracer>(&tracer)
            .Offer<qel::IQelTaskManager>(&taskManager);
    }

    HeapAllocator allocator;
    ozu::RecordingTracer tracer;
    FakeTaskManager taskManager;

    bool Traced(int32_t level, const std::string& text) const {
        for (const auto& line : tracer.Lines()) {
            if (line.level == level && line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// What a receiver saw and on which threads; OnReceive, when set, runs inside the delivery. Remote
// receivers are called on delivery threads of their own.
struct Inbox {
    std::u16string name;
    std::atomic<result_t> result{ozu::sOk};
    std::function<void(const qel::Event&)> onReceive;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<qel::types::EventName::Type, qel::Event::IdType>> received;
    std::vector<std::thread::id> threads;

    result_t Take(const qel::Event& event) {
        {
            std::lock_guard lock(mutex);
            received.emplace_back(event.type, event.id);
            threads.push_back(std::this_thread::get_id());
        }
        changed.notify_all();
        if (onReceive) {
            onReceive(event);
        }
        return result;
    }
    // Waits until count events have come; false when they do not within a generous while.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return received.size() >= count; });
    }
    // Waits until an event of the type has come.
    bool WaitForType(qel::types::EventName::Type type) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(received.begin(), received.end(),
                               [&](const auto& got) { return got.first == type; });
        });
    }
    std::vector<qel::types::EventName::Type> Types() {
        std::lock_guard lock(mutex);
        std::vector<qel::types::EventName::Type> types;
        for (const auto& [type, id] : received) {
            types.push_back(type);
        }
        return types;
    }
};

class LocalReceiver final : public StackObject<qel::IEventsReceiver>, public Inbox {
public:
    explicit LocalReceiver(std::u16string receiverName) { name = std::move(receiverName); }
    result_t OnMessageReceive(const qel::Event& event) override { return Take(event); }
    result_t GetReceiverName(ozu::types::string16_t& out) override {
        out = ozu::types::string16_t(name.data(), name.size());
        return ozu::sOk;
    }
};

// Reached through a channel of its own, which counts how often the bus gave up on it.
class RemoteReceiver final : public StackObject<qel::IRemoteEventsReceiver>, public Inbox {
public:
    explicit RemoteReceiver(std::u16string receiverName) { name = std::move(receiverName); }
    result_t OnMessageReceive(const qel::Event& event) override { return Take(event); }
    result_t GetReceiverName(ozu::types::string16_t& out) const override {
        out = ozu::types::string16_t(name.data(), name.size());
        return ozu::sOk;
    }
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        if (iid == ozu::IidOf<ozu::IRemoteObject>()) {
            AddRef();
            *out = static_cast<ozu::IRemoteObject*>(&m_channel);
            return ozu::sOk;
        }
        return StackObject::QueryInterface(iid, out);
    }
    int Disconnects() const { return m_channel.disconnects; }

private:
    struct Channel final : ozu::IRemoteObject {
        explicit Channel(RemoteReceiver& receiver) : owner(receiver) {}
        std::uint32_t AddRef() override { return owner.AddRef(); }
        std::uint32_t Release() override { return owner.Release(); }
        result_t QueryInterface(ozu::iid_t iid, void** out) override {
            return owner.QueryInterface(iid, out);
        }
        void Disconnect() noexcept override { ++disconnects; }
        RemoteReceiver& owner;
        std::atomic<int> disconnects{0};
    };
    Channel m_channel{*this};
};

// Queues what the bus hands over; Flush numbers the queued events and gives them back as the real
// storer's queue thread does.
class TestStorer final : public StackObject<qel::INonRemoteEventReceiver> {
public:
    std::vector<qel::Event> queue;
    qel::Event::IdType nextId = 100;

    result_t OnMessageReceive(qel::Event&& event) override {
        queue.push_back(std::move(event));
        return ozu::sOk;
    }
    void Flush(qel::IPublisherForStoredEvents& bus) {
        std::vector<qel::Event> events = std::move(queue);
        queue.clear();
        for (auto& event : events) {
            event.id = nextId++;
            bus.PublishStoredEvent(std::move(event));
        }
    }
};

}  // namespace vorn_test
