#pragma once

// The service's side of the control connection for the tests of the control tool's commands: a remote
// locator that hands out a task manager and an event subscription whose answers the test sets, and
// that records what the commands asked. Lives on the test's stack; the commands may call it from their
// own thread while a test thread delivers events.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel::testing {

// Reference counting is the test's business: these objects live on its stack.
template <class I>
class StackObject : public I {
public:
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        if (iid != 0 && iid != ozu::IidOf<I>()) {
            return ozu::eNoInterface;
        }
        AddRef();
        *out = static_cast<I*>(this);
        return ozu::sOk;
    }
    uint32_t references = 0;
};

class FakeSubscription : public StackObject<IRemoteEventsSubscription> {
public:
    result_t Subscribe(IRemoteEventsReceiver* receiver, const EventFilter& eventFilter,
                       const ozu::optional_t<UserCred>& cred) override {
        const std::lock_guard<std::mutex> lock(mutex);
        ++subscriptions;
        EXPECT_FALSE(cred.has_value());
        if (OZU_SUCCEEDED(subscribeResult)) {
            subscriber = receiver;
            filter = eventFilter;
        }
        return subscribeResult;
    }
    result_t Unsubscribe(IRemoteEventsReceiver*) override {
        const std::lock_guard<std::mutex> lock(mutex);
        subscriber = nullptr;
        ++unsubscriptions;
        return unsubscribeResult;
    }

    // Hands the event to the subscriber, as the connection's thread does; false when there is none.
    bool Deliver(const Event& event) {
        const std::lock_guard<std::mutex> lock(mutex);
        return subscriber != nullptr && OZU_SUCCEEDED(subscriber->OnMessageReceive(event));
    }

    std::mutex mutex;
    IRemoteEventsReceiver* subscriber = nullptr;
    EventFilter filter;
    int subscriptions = 0;
    int unsubscriptions = 0;
    result_t subscribeResult = ozu::sOk;
    result_t unsubscribeResult = ozu::sOk;
};

// The task manager's operations that the commands under test do not call.
class UnusedTaskManagerOperations : public StackObject<IQelTaskManager> {
public:
    using Cred = ozu::optional_t<UserCred>;
    static constexpr result_t kUnused = ozu::eNotImplemented;

    result_t GetSettings(const TaskName&, ozu::any_struct_t&) const override { return kUnused; }
    result_t SetSettings(const TaskName&, const ozu::any_struct_t&, const Cred&) override { return kUnused; }
    result_t SetDefaultSettings(const TaskName&, const Cred&) override { return kUnused; }
    result_t SetSettings2(const TaskName&, settings::SettingsChangeList, SettingsValidationResult&,
                          const Cred&) override {
        return kUnused;
    }
    result_t SetSettings3(const TaskName&, const ozu::any_struct_t&, SettingsValidationResult&,
                          const Cred&) override {
        return kUnused;
    }
    result_t ExportSettings(ozu::any_struct_t&) override { return kUnused; }
    result_t GetSchedule(const TaskName&, settings::TaskSchedule&) const override { return kUnused; }
    result_t SetSchedule(const TaskName&, const settings::SettingsChangeList&, ValidationMessages&,
                         const Cred&) override {
        return kUnused;
    }
    result_t CreateTaskWithSchedule(core::TaskInfo&, const settings::TaskSchedule&) override {
        return kUnused;
    }
    result_t SetTaskSchedule(const ozu::types::string16_t&, const settings::TaskSchedule&) override {
        return kUnused;
    }
    result_t GetStatistic(const TaskName&, ozu::any_struct_t&, const Cred&) const override { return kUnused; }
    result_t GetStatistics(ozu::types::vector_t<ozu::anydescrptr_holder_t<void>>&,
                           const Cred&) const override {
        return kUnused;
    }
    result_t GetOdsStatistics(ScanStatistic&) const override { return kUnused; }
    result_t DeleteStatistic(const TaskStatistic&) override { return kUnused; }
    result_t SetProtectionLevel(const ProtectionLevel&) override { return kUnused; }
    result_t GetProtectionLevel(ProtectionLevel&) const override { return kUnused; }
    result_t CheckTaskProtectionLevel(const TaskType&) const override { return kUnused; }
    result_t AdjustFunctionalLevel(const FunctionalLevel&) override { return kUnused; }
    result_t GetFunctionalLevel(settings::FunctionalLevel&) const override { return kUnused; }
    result_t CheckTaskFunctionalLevel(const TaskType&) const override { return kUnused; }
};

// Answers by the test's settings; a start or stop request delivers the events the test queued for it
// through the subscription, as the service does after accepting the request. Every request answers
// requestResult.
class FakeTaskManager : public UnusedTaskManagerOperations {
public:
    explicit FakeTaskManager(FakeSubscription& subscription) : m_subscription(subscription) {}

    result_t GetTaskList(ozu::types::vector_t<core::TaskInfo>& list,
                         const ozu::optional_t<UserCred>&) override {
        list = tasks;
        return listResult;
    }
    result_t GetTaskInfo(const ozu::types::string16_t& task, core::TaskInfo& info,
                         const ozu::optional_t<UserCred>&) override {
        infoRequests.push_back(task);
        if (OZU_SUCCEEDED(infoResult) && !tasks.empty()) {
            info = tasks.front();
        }
        return infoResult;
    }
    result_t StartTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>&) override {
        return Request(task);
    }
    result_t StopTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>&) override {
        return Request(task);
    }
    result_t GetTaskType(const TaskName&, TaskType& type) const override {
        type = taskType;
        return typeResult;
    }
    result_t PauseTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>&) override {
        return Change("PauseTask", task);
    }
    result_t ResumeTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>&) override {
        return Change("ResumeTask", task);
    }
    result_t DeleteTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>&) override {
        return Change("DeleteTask", task);
    }
    result_t CreateTask(core::TaskInfo& info, SettingsValidationResult& validation,
                        const ozu::optional_t<UserCred>&) override {
        created.push_back(info);
        validation = createValidation;
        info.taskId = createdId;
        return requestResult;
    }

    ozu::types::vector_t<core::TaskInfo> tasks;
    result_t listResult = ozu::sOk;
    result_t infoResult = ozu::sOk;
    std::vector<ozu::types::string16_t> infoRequests;
    result_t requestResult = ozu::sOk;
    std::vector<ozu::types::string16_t> requests;
    std::vector<Event> events;             // delivered after an accepted request
    std::function<void()> whileRequested;  // runs after the events are delivered
    ozu::types::string16_t taskType = u"ODS";
    result_t typeResult = ozu::sOk;
    std::vector<std::string> changes;     // "PauseTask <task>", ... in order
    std::vector<core::TaskInfo> created;  // as the creation requests brought them
    SettingsValidationResult createValidation;
    uint64_t createdId = 17;

private:
    result_t Change(const char* method, const ozu::types::string16_t& task) {
        changes.push_back(std::string(method) + " " + ozu::text::Utf16ToMultibyte(task));
        return requestResult;
    }

    result_t Request(const ozu::types::string16_t& task) {
        requests.push_back(task);
        if (requestResult == ozu::sOk) {
            for (const Event& event : events) {
                EXPECT_TRUE(m_subscription.Deliver(event));
            }
        }
        if (whileRequested) {
            whileRequested();
        }
        return requestResult;
    }

    FakeSubscription& m_subscription;
};

class FakeRemote : public StackObject<ozu::IServiceLocator> {
public:
    result_t GetService(ozu::iid_t iid, uint32_t, void** out) override {
        if (iid == ozu::IidOf<IRemoteEventsSubscription>()) {
            return subscription.QueryInterface(iid, out);
        }
        if (iid == ozu::IidOf<IQelTaskManager>() && OZU_SUCCEEDED(taskManagerResult)) {
            return taskManager.QueryInterface(iid, out);
        }
        return iid == ozu::IidOf<IQelTaskManager>() ? taskManagerResult : ozu::eNoInterface;
    }

    FakeSubscription subscription;
    FakeTaskManager taskManager{subscription};
    result_t taskManagerResult = ozu::sOk;
};

}  // namespace qel::testing
