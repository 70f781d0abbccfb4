#pragma once

// The service's side of the control connection for the tests of the control tool's commands: a remote
// locator that hands out a task manager and an event subscription whose answers the test sets, and
// that records what the commands asked; providers of the application's state, the stored events and
// the current threats for the tests that offer them. Lives on the test's stack; the commands may call it from
// their own thread while a test thread delivers events.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ozu/text/convert.h"
#include "qel_common/app_info/app_info.h"
#include "qel_common/backup/backup_storage.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/threats/threats_manager.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel::testing {

class FakeSubscription : public vorn_test::StackObject<IRemoteEventsSubscription> {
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

// Answers by the test's settings; a start or stop request delivers the events the test queued for it
// through the subscription, as the service does after accepting the request. The operations that the
// commands under test do not call answer eNotImplemented.
class FakeTaskManager : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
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
    result_t GetSettings(const TaskName& task, ozu::any_struct_t& out) const override {
        settingsRequests.push_back(task);
        if (OZU_SUCCEEDED(settingsResult)) {
            out = settings;
        }
        return settingsResult;
    }
    result_t SetDefaultSettings(const TaskName& task, const ozu::optional_t<UserCred>&) override {
        return Change("SetDefaultSettings", task);
    }
    result_t SetSettings2(const TaskName& task, settings::SettingsChangeList list,
                          SettingsValidationResult& validation, const ozu::optional_t<UserCred>&) override {
        sentChanges.push_back(std::move(list));
        validation = changeValidation;
        return Change("SetSettings2", task);
    }
    result_t SetSchedule(const TaskName& task, const settings::SettingsChangeList&, ValidationMessages&,
                         const ozu::optional_t<UserCred>&) override {
        return Change("SetSchedule", task);
    }
    result_t ExportSettings(ozu::any_struct_t& out) override {
        out = exported;
        return exportResult;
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
    std::vector<std::string> changes;     // "PauseTask <task>", "SetSettings2 <task>", ... in order
    std::vector<core::TaskInfo> created;  // as the creation requests brought them
    SettingsValidationResult createValidation;
    uint64_t createdId = 17;
    ozu::any_struct_t settings;  // what GetSettings answers, empty for none
    result_t settingsResult = ozu::sOk;
    mutable std::vector<TaskName> settingsRequests;
    std::vector<settings::SettingsChangeList> sentChanges;  // as SetSettings2 received them
    SettingsValidationResult changeValidation;              // what SetSettings2 answers in validation
    ozu::any_struct_t exported;                             // what ExportSettings answers
    result_t exportResult = ozu::sOk;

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

// A backup storage that answers with the test's items and results and records the filters and restores
// it was asked for.
class FakeBackupManager : public vorn_test::StackObject<IQelBackupManager> {
public:
    result_t Query(const QueryFilter& filter, BackupItems& out) override {
        filters.push_back(filter);
        if (OZU_SUCCEEDED(result)) {
            out = items;
        }
        return result;
    }
    result_t Remove(const QueryFilter& filter) override {
        filters.push_back(filter);
        return result;
    }
    result_t RemoveByIds(const ozu::types::vector_t<unsigned long>&) override { return ozu::eNotImplemented; }
    result_t Restore(BackupId id, const Path& path) override {
        restores.emplace_back(id, path);
        return result;
    }

    BackupItems items;
    result_t result = ozu::sOk;
    std::vector<QueryFilter> filters;
    std::vector<std::pair<BackupId, Path>> restores;
};

class FakeAppInfoProvider : public vorn_test::StackObject<IAppInfoProvider> {
public:
    result_t GetAppInfo(AppInfo& out) const override {
        if (OZU_SUCCEEDED(result)) {
            out = info;
        }
        return result;
    }

    AppInfo info;
    result_t result = ozu::sOk;
};

class FakeThreatsInfoProvider : public vorn_test::StackObject<IQelThreatsInfoProvider> {
public:
    result_t GetCurrentThreatsInfo(ThreatsInfo& out) override {
        if (OZU_SUCCEEDED(result)) {
            out = threats;
        }
        return result;
    }

    ThreatsInfo threats;
    result_t result = ozu::sOk;
};

// An event store that records each list request of the service's own events and answers it with what
// `answer` gives for it (nothing when unset), or with `result` when that is a failure. The other
// requests answer eNotImplemented.
class FakeEventStore : public vorn_test::StackObject<IEventStorer> {
public:
    result_t GetEventsListFromFile(const QueryFilter&, const NativePath&, ozu::types::vector_t<Event>&,
                                   const ozu::optional_t<UserCred>&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetOwnEventsList(const QueryFilter& filter, ozu::types::vector_t<Event>& out,
                              const ozu::optional_t<UserCred>& cred) const override {
        EXPECT_FALSE(cred.has_value());
        filters.push_back(filter);
        if (OZU_FAILED(result)) {
            return result;
        }
        out = answer ? answer(filter) : ozu::types::vector_t<Event>();
        return result;
    }
    result_t GetEventsCountFromFile(const QueryFilter&, const NativePath&, std::uint32_t&,
                                    const ozu::optional_t<UserCred>&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetOwnEventsCount(const QueryFilter&, std::uint32_t&,
                               const ozu::optional_t<UserCred>&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetInterruptedTasks(ozu::types::vector_t<core::TaskInfo>&, const std::time_t&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetEventsFromCurrentSession(Event::IdType, std::uint32_t,
                                         ozu::types::vector_t<Event>&) const override {
        return ozu::eNotImplemented;
    }

    std::function<ozu::types::vector_t<Event>(const QueryFilter&)> answer;
    result_t result = ozu::sOk;
    mutable std::vector<QueryFilter> filters;
};

class FakeRemote : public vorn_test::FakeLocator {
public:
    FakeRemote() {
        Offer<IRemoteEventsSubscription>(&subscription)
            .Offer<IQelTaskManager>(&taskManager)
            .Offer<IQelBackupManager>(&backup);
    }

    FakeSubscription subscription;
    FakeTaskManager taskManager{subscription};
    FakeBackupManager backup;
};

}  // namespace qel::testing
