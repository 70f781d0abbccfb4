#include "product_bl/after_update_invoker/after_update_invoker.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_event_bus.h"
#include "tests/support/fake_locator.h"

namespace qel {
namespace {

using types::EventName;

// Keeps the jobs it is given; the test runs them.
class FakePool : public ozu::object::Ifaces<ozu::IThreadPool> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t AddTask(ozu::IRunnable* task, void*) override {
        if (OZU_FAILED(addResult)) {
            return addResult;
        }
        queued.emplace_back(task);
        return ozu::sOk;
    }
    result_t CancelTasks() override {
        calls.push_back("cancel");
        if (OZU_SUCCEEDED(cancelResult)) {
            queued.clear();
        }
        return cancelResult;
    }
    result_t WaitTasks() override {
        calls.push_back("wait");
        return ozu::sOk;
    }
    void RunAll() {
        while (!queued.empty()) {
            const ozu::objptr_t<ozu::IRunnable> job = queued.front();
            queued.erase(queued.begin());
            job->Run(nullptr);
        }
    }

    std::vector<ozu::objptr_t<ozu::IRunnable>> queued;
    std::vector<std::string> calls;
    result_t addResult = ozu::sOk;
    result_t cancelResult = ozu::sOk;
};

class FakePoolFactory final : public vorn_test::StackObject<ozu::IThreadPoolFactory> {
public:
    result_t CreateThreadPool(const ozu::ThreadPoolSettings& requested, const char*,
                              ozu::IThreadPool** out) override {
        settings = requested;
        if (OZU_FAILED(createResult)) {
            return createResult;
        }
        *out = pool.get();
        pool->AddRef();
        return ozu::sOk;
    }
    ozu::objptr_t<FakePool> pool{new ozu::Object<FakePool, ozu::SimpleObjectFactory>(), false};
    ozu::ThreadPoolSettings settings{};
    result_t createResult = ozu::sOk;
};

// Tasks with their rules; every call is written down in order.
class FakeTaskManager final : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
public:
    result_t GetTaskList(ozu::types::vector_t<core::TaskInfo>& list,
                         const ozu::optional_t<UserCred>&) override {
        calls.push_back("list");
        for (const auto& [name, rule] : rules) {
            core::TaskInfo task;
            task.taskName = name;
            list.push_back(task);
        }
        return listResult;
    }
    result_t GetSchedule(const TaskName& task, settings::TaskSchedule& schedule) const override {
        schedule.ruleType = rules.at(task);
        return ozu::sOk;
    }
    result_t StartTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>&) override {
        calls.push_back("start " + std::string(task.begin(), task.end()));
        return ozu::sOk;
    }

    std::map<ozu::types::string16_t, settings::ScheduleRule> rules;
    result_t listResult = ozu::sOk;
    std::vector<std::string>& calls;

    explicit FakeTaskManager(std::vector<std::string>& log) : calls(log) {}
};

class FakeHelper final : public vorn_test::StackObject<IQelTaskManagerHelper> {
public:
    explicit FakeHelper(std::vector<std::string>& log) : calls(log) {}
    result_t RefreshPolicy() override {
        calls.push_back("refresh");
        return ozu::sOk;
    }
    result_t GetCurrentUpdateTaskInfo(core::TaskInfo&) override { return ozu::eNotImplemented; }
    result_t CheckInterruptedTasks(const std::time_t&) override { return ozu::eNotImplemented; }
    std::vector<std::string>& calls;
};

Event BasesApplied() {
    return Event(EventName::BasesApplied, types::DangerLevel::Informational, types::Initiator::Product);
}

class AfterUpdateInvokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tasks.rules = {{u"Scan_My_Computer", settings::ScheduleRule::Daily},
                         {u"After_Update_Scan", settings::ScheduleRule::BR},
                         {u"Manual_Scan", settings::ScheduleRule::Manual}};
        m_locator.Offer<IEventsSubscription>(&m_bus)
            .Offer<ozu::IThreadPoolFactory>(&m_pools)
            .Offer<IQelTaskManager>(&m_tasks)
            .Offer<IQelTaskManagerHelper>(&m_helper);
    }
    void Create() {
        m_invoker = ozu::objptr_t<AfterUpdateInvoker>(
            new ozu::Object<AfterUpdateInvoker, ozu::SimpleObjectFactory>(&m_locator), false);
    }
    FakePool& Pool() { return *m_pools.pool; }

    std::vector<std::string> m_calls;
    vorn_test::ComponentLocator m_locator;
    vorn_test::FakeEventsSubscription m_bus;
    FakePoolFactory m_pools;
    FakeTaskManager m_tasks{m_calls};
    FakeHelper m_helper{m_calls};
    ozu::objptr_t<AfterUpdateInvoker> m_invoker;
};

TEST_F(AfterUpdateInvokerTest, BasesAppliedStartsTheAfterUpdateTasksThenRefreshesThePolicy) {
    Create();
    EXPECT_EQ(m_pools.settings.minThreads, 0u);
    EXPECT_EQ(m_pools.settings.maxThreads, 1u);
    EXPECT_EQ(m_pools.settings.maxQueueLength, 4294967295u);
    EXPECT_EQ(m_pools.settings.idleTimeoutMs, 5000u);
    EXPECT_FALSE(m_pools.settings.dropPendingOnRelease);
    EXPECT_TRUE(m_bus.Follows(EventName::BasesApplied, u"AfterUpdateInvoker"));

    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    EXPECT_TRUE(m_calls.empty());  // the bus's thread only posts the jobs
    EXPECT_EQ(Pool().queued.size(), 2u);
    Pool().RunAll();
    EXPECT_EQ(m_calls, (std::vector<std::string>{"list", "start After_Update_Scan", "refresh"}));

    m_calls.clear();
    EXPECT_EQ(m_bus.Deliver(Event(EventName::TaskStateChanged, types::DangerLevel::Informational,
                                  types::Initiator::Product)),
              ozu::sOk);
    EXPECT_TRUE(Pool().queued.empty());
}

TEST_F(AfterUpdateInvokerTest, ATaskListThatCannotBeReadStillRefreshesThePolicy) {
    m_tasks.listResult = ozu::eAccessDenied;
    Create();
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    Pool().RunAll();
    EXPECT_EQ(m_calls, (std::vector<std::string>{"list", "refresh"}));
    const auto errors = m_locator.tracer.Texts(ozu::eTraceError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("product_bl/after_update_invoker:80(taskManager->GetTaskList(tasks)),", 0), 0u);
    EXPECT_TRUE(errors[0].ends_with("Cannot get list of tasks from IQelTaskManager"));
}

TEST_F(AfterUpdateInvokerTest, DestructionCancelsTheQueuedJobsBeforeTheCallbacksGo) {
    Create();
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    ASSERT_EQ(Pool().queued.size(), 2u);
    m_invoker.reset();
    EXPECT_EQ(m_bus.receiver, nullptr);
    EXPECT_EQ(Pool().calls, (std::vector<std::string>{"cancel", "wait"}));
    EXPECT_TRUE(Pool().queued.empty());
    EXPECT_TRUE(m_calls.empty());
    // Everything the callbacks held went with them.
    EXPECT_EQ(m_tasks.References(), 0u);
    EXPECT_EQ(m_helper.References(), 0u);
    EXPECT_EQ(m_pools.References(), 0u);
}

TEST_F(AfterUpdateInvokerTest, AJobThatAFailedCancelLeftQueuedRunsOnLiveCallbacks) {
    Create();
    Pool().cancelResult = ozu::eFail;
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    m_invoker.reset();
    const auto errors = m_locator.tracer.Texts(ozu::eTraceError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(
        errors[0],
        "qel::AfterUpdateInvokerCallbacks::~AfterUpdateInvokerCallbacks() Can't cancel ThreadPool tasks");
    EXPECT_NE(m_tasks.References(), 0u);  // the queued jobs keep the callbacks
    Pool().RunAll();
    EXPECT_EQ(m_calls, (std::vector<std::string>{"list", "start After_Update_Scan", "refresh"}));
    EXPECT_EQ(m_tasks.References(), 0u);
    EXPECT_EQ(m_helper.References(), 0u);
}

TEST_F(AfterUpdateInvokerTest, ConstructionThrowsWhenAPartIsMissingAndAFailedPostIsTraced) {
    m_pools.createResult = ozu::eOutOfMemory;
    EXPECT_THROW(Create(), ozu::CheckResultFailedException);
    m_pools.createResult = ozu::sOk;
    m_locator.Refuse<IQelTaskManagerHelper>();
    EXPECT_THROW(Create(), ozu::GetInterfaceException);
    m_locator.Offer<IQelTaskManagerHelper>(&m_helper);
    m_bus.subscribeResult = ozu::eAccessDenied;
    EXPECT_THROW(Create(), ozu::CheckResultFailedException);
    EXPECT_EQ(m_tasks.References(), 0u);

    m_bus.subscribeResult = ozu::sOk;
    Create();
    Pool().addResult = static_cast<result_t>(0x8000006C);
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    const auto errors = m_locator.tracer.Texts(ozu::eTraceError);
    EXPECT_EQ(std::count_if(
                  errors.begin(), errors.end(),
                  [](const std::string& line) { return line.ends_with("Can't add task into ThreadPool"); }),
              2);
}

}  // namespace
}  // namespace qel
