#include "product_bl/bases_events_observer/bases_events_observer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/types/enum_names.h"
#include "tests/product_bl/threats_manager/threat_handling_fakes.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

class FakePublisher final : public vorn_test::StackObject<IEventPublisher> {
public:
    result_t Publish(const Event& event) override {
        events.push_back(event);
        return result;
    }
    std::vector<Event> events;
    result_t result = ozu::sOk;
};

class FakeUpdateTask final : public vorn_test::StackObject<IQelTaskManagerHelper> {
public:
    result_t RefreshPolicy() override { return ozu::eNotImplemented; }
    result_t GetCurrentUpdateTaskInfo(core::TaskInfo& info) override {
        info = task;
        return result;
    }
    result_t CheckInterruptedTasks(const std::time_t&) override { return ozu::eNotImplemented; }
    core::TaskInfo task;
    result_t result = ozu::sOk;
};

// "Name=value" for each field of the event, numbers in decimal, texts as UTF-8.
std::vector<std::string> Fields(const Event& event) {
    using ozu::types::VariantType;
    std::vector<std::string> fields;
    for (const AdditionalField& field : event.additionalFields) {
        std::string value;
        if (const auto* wide = field.data.GetIf<VariantType::UInt64>()) {
            value = std::to_string(*wide);
        } else if (const auto* text = field.data.GetIf<VariantType::String16>()) {
            value = ozu::text::Utf16ToUtf8<std::string>(*text);
        }
        fields.push_back(types::ToString(field.name) + "=" + value);
    }
    return fields;
}

class BasesEventsObserverTest : public ::testing::Test {
public:
    void SetUp() override {
        m_update.task.taskId = 4;
        m_update.task.runtimeTaskId = 17;
        m_update.task.taskName = u"Update";
        m_update.task.taskType = u"Update";
        m_locator.Offer<IEventPublisher>(&m_publisher)
            .Offer<IQelTaskManagerHelper>(&m_update)
            .Offer<antimalware::IBasesLoadEventsSubscription>(&m_engine);
    }

    bool Traced(std::int32_t level, const std::string& text) const {
        const auto lines = m_locator.tracer.Texts(level);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    vorn_test::ComponentLocator m_locator;
    FakePublisher m_publisher;
    FakeUpdateTask m_update;
    vorn_test::FakeBasesSubscription m_engine;
};

TEST_F(BasesEventsObserverTest, ALoadIsTracedAndARejectionPublishedWithTheUpdateTask) {
    {
        ozu::object::Scoped<BasesEventsObserver> observer(&m_locator);
        ASSERT_NE(m_engine.subscribed.get(), nullptr);
        antimalware::IBasesLoadEvents& callbacks = *m_engine.subscribed;
        EXPECT_EQ(callbacks.OnBasesLoaded({1, 2}, antimalware::bases_load_reason::EngineStart), ozu::sOk);
        EXPECT_TRUE(Traced(ozu::eTraceDebug, " EngineLoaded"));
        EXPECT_FALSE(Traced(ozu::eTraceDebug, " BasesUpdated"));
        EXPECT_EQ(callbacks.OnBasesLoaded({1, 2}, antimalware::bases_load_reason::Update), ozu::sOk);
        EXPECT_TRUE(Traced(ozu::eTraceDebug, " BasesUpdated"));
        EXPECT_TRUE(m_publisher.events.empty());

        EXPECT_EQ(callbacks.OnBasesRejected(), ozu::sOk);
        m_update.task.displayName = u"Bases update";
        EXPECT_EQ(callbacks.OnBasesRejected(), ozu::sOk);
        ASSERT_EQ(m_publisher.events.size(), 2u);
        const Event& event = m_publisher.events[0];
        EXPECT_EQ(event.type, types::EventName::BasesIntegrityCheckFailed);
        EXPECT_EQ(event.dangerLevel, types::DangerLevel::Critical);
        EXPECT_EQ(event.initiator, types::Initiator::Product);
        EXPECT_FALSE(event.user);
        EXPECT_EQ(Fields(event), (std::vector<std::string>{"TaskType=Update", "TaskName=Update", "TaskId=4",
                                                           "RuntimeTaskId=17"}));
        EXPECT_EQ(Fields(m_publisher.events[1])[1], "TaskName=Bases update");
    }
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"subscribe", "unsubscribe"}));
    EXPECT_EQ(m_engine.References(), 0u);
    EXPECT_EQ(m_publisher.References(), 0u);
}

TEST_F(BasesEventsObserverTest, AFailedRejectionReportIsTracedAndReturned) {
    struct Case {
        const char* name;
        void (*prepare)(BasesEventsObserverTest&);
        const char* message;
    };
    const Case cases[] = {
        {"no task manager",
         [](BasesEventsObserverTest& t) { t.m_locator.Refuse<IQelTaskManagerHelper>(ozu::eFail); },
         "Cannot get IQelTaskManagerHelper interface"},
        {"no update task", [](BasesEventsObserverTest& t) { t.m_update.result = ozu::eFail; },
         "Cannot get current update task info"},
        {"refused event", [](BasesEventsObserverTest& t) { t.m_publisher.result = ozu::eFail; },
         "Cannot publish event"},
    };
    for (const Case& c : cases) {
        SetUp();
        m_update.result = m_publisher.result = ozu::sOk;
        c.prepare(*this);
        ozu::object::Scoped<BasesEventsObserver> observer(&m_locator);
        EXPECT_EQ(m_engine.subscribed->OnBasesRejected(), ozu::eFail) << c.name;
        EXPECT_TRUE(Traced(ozu::eTraceError, c.message)) << c.name;
    }
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot publish integrity check failed event"));
}

TEST_F(BasesEventsObserverTest, ARefusedSubscriptionEndsTheConstruction) {
    m_engine.result = ozu::eAccessDenied;
    try {
        ozu::object::Scoped<BasesEventsObserver> observer(&m_locator);
        ADD_FAILURE() << "built without a subscription";
    } catch (const ozu::CheckResultFailedException& failed) {
        EXPECT_EQ(failed.GetResult(), ozu::eAccessDenied);
    }
    EXPECT_EQ(m_engine.References(), 0u);
    m_locator.Refuse<IEventPublisher>();
    EXPECT_THROW(ozu::object::Scoped<BasesEventsObserver>{&m_locator}, ozu::GetInterfaceException);
}

}  // namespace
}  // namespace qel
