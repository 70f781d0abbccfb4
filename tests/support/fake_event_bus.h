#pragma once
// The event bus of tests: a subscription that keeps the one receiver subscribed and hands it the
// test's events, and a publisher that keeps what is published. Both live in the test's scope; any
// thread may call them.

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "qel_common/events/event_filter.h"
#include "qel_common/events/event_interfaces.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

class FakeEventsSubscription final : public StackObject<qel::IEventsSubscription> {
public:
    result_t Subscribe(qel::IEventsReceiver* subscriber, const qel::EventFilter& subscribed) override {
        std::lock_guard lock(m_mutex);
        if (OZU_FAILED(subscribeResult)) {
            return subscribeResult;
        }
        receiver = subscriber;
        filter = subscribed;
        return ozu::sOk;
    }
    result_t Unsubscribe(qel::IEventsReceiver* subscriber) override {
        std::lock_guard lock(m_mutex);
        if (receiver != subscriber) {
            return ozu::eNotFound;
        }
        receiver = nullptr;
        return ozu::sOk;
    }
    // The receiver's answer; eNotFound when none is subscribed.
    result_t Deliver(const qel::Event& event) {
        qel::IEventsReceiver* subscribed = nullptr;
        {
            std::lock_guard lock(m_mutex);
            subscribed = receiver;
        }
        return subscribed == nullptr ? ozu::eNotFound : subscribed->OnMessageReceive(event);
    }

    // Whether a receiver of that name is subscribed to the events of that one type alone.
    ::testing::AssertionResult Follows(qel::types::EventName::Type type, const char16_t* receiverName) {
        if (receiver == nullptr) {
            return ::testing::AssertionFailure() << "no receiver";
        }
        if (filter.eventTypes.size() != 1 || filter.eventTypes[0] != type) {
            return ::testing::AssertionFailure()
                   << "another filter, " << filter.eventTypes.size() << " types";
        }
        ozu::types::string16_t name;
        if (OZU_FAILED(receiver->GetReceiverName(name)) || name != receiverName) {
            return ::testing::AssertionFailure() << "another receiver name";
        }
        return ::testing::AssertionSuccess();
    }

    qel::IEventsReceiver* receiver = nullptr;
    qel::EventFilter filter;
    result_t subscribeResult = ozu::sOk;

private:
    std::mutex m_mutex;
};

// Answers both publisher interfaces; I is the one a test offers.
template <class I>
class FakeEventPublisher;

class RecordedEvents {
public:
    std::vector<qel::Event> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    result_t result = ozu::sOk;

protected:
    result_t Record(qel::Event event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<qel::Event> m_events;
};

template <>
class FakeEventPublisher<qel::IEventPublisher> final : public StackObject<qel::IEventPublisher>,
                                                       public RecordedEvents {
public:
    result_t Publish(const qel::Event& event) override { return Record(event); }
};

template <>
class FakeEventPublisher<qel::INonRemoteEventPublisher> final
    : public StackObject<qel::INonRemoteEventPublisher>,
      public RecordedEvents {
public:
    result_t Publish(qel::Event&& event) override { return Record(std::move(event)); }
};

}  // namespace vorn_test
