#pragma once
// Test doubles around the event bus: a locator with a heap allocator, a recording tracer and an
// optional task manager, receivers that record what they get, and a storer that numbers the events
// it queues when the test flushes it. They live on the test's stack.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ozu/containers/allocator.h"
#include "ozu/trace/recording_tracer.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/task_manager/task_manager.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"

namespace vorn_test {

template <class I>
class Uncounted : public I {
public:
    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override { return --m_references; }
    result_t QueryInterface(ozu::iid_t, void** out) override {
        *out = static_cast<I*>(this);
        AddRef();
        return ozu::sOk;
    }
    // References beyond the one the test itself holds.
    std::uint32_t ExtraReferences() const { return m_references - 1; }

private:
    std::atomic<std::uint32_t> m_references{1};
};

class HeapAllocator final : public Uncounted<ozu::IAllocator> {
public:
    void* Alloc(std::uint64_t size) override { return std::malloc(size); }
    void* Realloc(void* block, std::uint64_t size) override { return std::realloc(block, size); }
    void Free(void* block) override { std::free(block); }
};

class FakeTaskManager final : public Uncounted<TaskManagerStub> {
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

class FakeLocator final : public Uncounted<ozu::IServiceLocator> {
public:
    HeapAllocator allocator;
    ozu::RecordingTracer tracer;
    FakeTaskManager taskManager;
    bool offerTaskManager = true;

    result_t GetService(ozu::iid_t iid, std::uint32_t, void** out) override {
        ozu::IObject* service = nullptr;
        if (iid == ozu::IidOf<ozu::IAllocator>()) {
            service = &allocator;
        } else if (iid == ozu::IidOf<ozu::ITracer>()) {
            service = &tracer;
        } else if (iid == ozu::IidOf<qel::IQelTaskManager>() && offerTaskManager) {
            service = &taskManager;
        }
        if (service == nullptr) {
            *out = nullptr;
            return ozu::eNoInterface;
        }
        service->AddRef();
        *out = service;
        return ozu::sOk;
    }

    bool Traced(int32_t level, const std::string& text) const {
        for (const auto& line : tracer.Lines()) {
            if (line.level == level && line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// What a receiver saw; OnReceive, when set, runs inside the delivery.
struct Inbox {
    std::u16string name;
    result_t result = ozu::sOk;
    std::function<void(const qel::Event&)> onReceive;
    std::mutex mutex;
    std::vector<std::pair<qel::types::EventName::Type, qel::Event::IdType>> received;

    result_t Take(const qel::Event& event) {
        {
            std::lock_guard lock(mutex);
            received.emplace_back(event.type, event.id);
        }
        if (onReceive) {
            onReceive(event);
        }
        return result;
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

class LocalReceiver final : public Uncounted<qel::IEventsReceiver>, public Inbox {
public:
    explicit LocalReceiver(std::u16string receiverName) { name = std::move(receiverName); }
    result_t OnMessageReceive(const qel::Event& event) override { return Take(event); }
    result_t GetReceiverName(ozu::types::string16_t& out) override {
        out = ozu::types::string16_t(name.data(), name.size());
        return ozu::sOk;
    }
};

class RemoteReceiver final : public Uncounted<qel::IRemoteEventsReceiver>, public Inbox {
public:
    explicit RemoteReceiver(std::u16string receiverName) { name = std::move(receiverName); }
    result_t OnMessageReceive(const qel::Event& event) override { return Take(event); }
    result_t GetReceiverName(ozu::types::string16_t& out) const override {
        out = ozu::types::string16_t(name.data(), name.size());
        return ozu::sOk;
    }
};

// Queues what the bus hands over; Flush numbers the queued events and gives them back as the real
// storer's queue thread does.
class TestStorer final : public Uncounted<qel::INonRemoteEventReceiver> {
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
