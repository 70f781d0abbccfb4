#pragma once
// An event publisher that keeps what it is given, for the components that publish through the
// locator's qel::INonRemoteEventPublisher. Any thread may publish.

#include <mutex>
#include <vector>

#include "qel_common/events/event_interfaces.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

class RecordingPublisher final : public StackObject<qel::INonRemoteEventPublisher> {
public:
    result_t Publish(qel::Event&& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        return ozu::sOk;
    }

    std::vector<qel::Event> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<qel::Event> m_events;
};

}  // namespace vorn_test
