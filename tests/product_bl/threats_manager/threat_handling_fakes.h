#pragma once
// What the threats subscription and the bases events observer need from their locator, for the tests
// that create them: a task manager, a file and a user cache that know nothing, and the engine's
// subscriptions, which keep the subscribed object and record the calls. They live on the test's stack; their
// reference counting only counts. One thread.

#include <string>
#include <vector>

#include "qel_common/antimalware/bases_load_events.h"
#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/info_caches/info_caches.h"
#include "qel_common/task_manager/task_manager.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

class UnknownTasks final : public StackObject<qel::ITaskInfoProvider> {
public:
    result_t GetTaskInfoByVantorId(std::uint32_t, qel::core::TaskInfo&) override { return ozu::eNotFound; }
    result_t GetOwnerTaskInfo(std::uint32_t, qel::core::TaskInfo&) override { return ozu::eNotFound; }
};

class UnknownFiles final : public StackObject<qel::IFileInfoCache> {
public:
    result_t GetFileInfo(const ozu::types::string8_t&, qel::FileInfo&) override { return ozu::eNotFound; }
};

class UnknownFileUsers final : public StackObject<qel::IUserInfoCache> {
public:
    result_t GetFileUser(const ozu::types::string8_t&, qel::UserInfo&) override { return ozu::eNotFound; }
};

// Subscribe answers result; Unsubscribe fails, which its callers ignore.
template <class Subscription, class Events>
class FakeSubscription final : public StackObject<Subscription> {
public:
    result_t Subscribe(Events* events) override {
        calls.push_back("subscribe");
        if (OZU_SUCCEEDED(result)) {
            subscribed = events;
        }
        return result;
    }
    result_t Unsubscribe(Events* events) override {
        calls.push_back(events != nullptr && events == subscribed.get() ? "unsubscribe"
                                                                        : "unsubscribe unknown");
        subscribed.reset();
        return ozu::eNotFound;
    }

    result_t result = ozu::sOk;
    ozu::objptr_t<Events> subscribed;
    std::vector<std::string> calls;
};

using FakeProcessingSubscription = FakeSubscription<antimalware::facade::IThreatProcessingEventsSubscription,
                                                    antimalware::facade::IThreatProcessingEvents>;
using FakeBasesSubscription =
    FakeSubscription<antimalware::IBasesLoadEventsSubscription, antimalware::IBasesLoadEvents>;

}  // namespace vorn_test
