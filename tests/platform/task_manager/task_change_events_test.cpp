// The events of the changes of the kept tasks, and the answer to a change from outside the service that
// comes only once the event bus has delivered its event.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "platform/task_manager/task_engine.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/update_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "tests/platform/task_manager/task_services.h"

namespace platform::task_manager {
namespace {

using ozu::types::string16_t;
using qel::types::AdditionalName;
using qel::types::EventName;
using qel::types::Initiator;

constexpr const char16_t* kScan = u"Scan_My_Computer";

const Requester kAlice{Initiator::User, qel::UserInfo{1000, u"alice"}};

bool IsChange(const qel::Event& event) {
    return event.type == EventName::TaskSettingsChanged || event.type == EventName::TaskScheduleChanged ||
           event.type == EventName::TaskCreated || event.type == EventName::TaskDeleted;
}

std::string Text(const qel::Event& event, AdditionalName::Type name) {
    std::string text;
    string16_t wide;
    if (OZU_SUCCEEDED(event.GetAdditionalData(name, text))) {
        return text;
    }
    return OZU_SUCCEEDED(event.GetAdditionalData(name, wide)) ? testing::Narrow16(wide.c_str()) : "<none>";
}

qel::settings::TaskSchedule Daily() {
    qel::settings::TaskSchedule schedule;
    schedule.ruleType = qel::settings::ScheduleRule::Daily;
    schedule.startTime = u"01:30:00;1";
    return schedule;
}

class TaskChangeEventsTest : public ::testing::Test {
protected:
    TaskEngine& Engine() {
        EngineOptions options;
        options.storePath = m_services.StorePath();
        m_engine = std::make_unique<TaskEngine>(m_services.Locator(), std::move(options));
        EXPECT_EQ(m_engine->Load(), ozu::sOk);
        return *m_engine;
    }

    // The change events published so far, once the engine has handed over all it queued.
    std::vector<qel::Event> Changes() {
        m_engine->StopRuns();
        std::vector<qel::Event> changes;
        for (qel::Event& event : m_services.Publisher().Events()) {
            if (IsChange(event)) {
                changes.push_back(std::move(event));
            }
        }
        return changes;
    }

    ozu::any_struct_t ScanSettingsWithTimeLimit(std::uint64_t seconds) {
        ozu::any_struct_t settings;
        EXPECT_EQ(m_engine->GetSettings(kScan, settings), ozu::sOk);
        ozu::anydescrptr_cast<qel::settings::ODSSettings>(settings)->scan.timeLimit = seconds;
        return settings;
    }

    testing::TaskServices m_services;
    std::unique_ptr<TaskEngine> m_engine;
};

TEST_F(TaskChangeEventsTest, EachChangeOfAKeptTaskTellsWhatChangedAndWhoChangedIt) {
    TaskEngine& engine = Engine();
    ASSERT_EQ(engine.SetSettings(kScan, ScanSettingsWithTimeLimit(7), kAlice), ozu::sOk);
    ASSERT_EQ(engine.SetSchedule(kScan, Daily()), ozu::sOk);
    qel::core::TaskInfo created;
    created.taskName = u"Mine";
    created.taskType = u"ODS";
    ASSERT_EQ(engine.Create(created, nullptr, kAlice), ozu::sOk);
    ASSERT_EQ(engine.Delete(u"Mine", Requester{Initiator::SecurityCenter, {}}), ozu::sOk);

    const std::vector<qel::Event> changes = Changes();
    const struct {
        EventName::Type type;
        const char* task;
        std::uint64_t id;
        Initiator::Type initiator;
        bool alice;
        const char* settings;  // a line the Settings field holds; null: no such field
    } expected[] = {
        {EventName::TaskSettingsChanged, "Scan_My_Computer", 2, Initiator::User, true, "TimeLimit=7"},
        {EventName::TaskScheduleChanged, "Scan_My_Computer", 2, Initiator::Product, false, "RuleType=Daily"},
        {EventName::TaskCreated, "Mine", created.taskId, Initiator::User, true, nullptr},
        {EventName::TaskDeleted, "Mine", created.taskId, Initiator::SecurityCenter, false, nullptr},
    };
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const qel::Event& event = changes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(event.type, expected[i].type);
        EXPECT_EQ(Text(event, AdditionalName::TaskName), expected[i].task);
        EXPECT_EQ(Text(event, AdditionalName::TaskType), "ODS");
        std::uint64_t id = 0;
        EXPECT_EQ(event.GetAdditionalData(AdditionalName::TaskId, id), ozu::sOk);
        EXPECT_EQ(id, expected[i].id);
        EXPECT_EQ(event.initiator, expected[i].initiator);
        EXPECT_EQ(event.user.has_value(), expected[i].alice);
        if (expected[i].alice && event.user) {
            EXPECT_EQ(event.user->uid, 1000u);
        }
        const std::string settings = Text(event, AdditionalName::Settings);
        if (expected[i].settings == nullptr) {
            EXPECT_EQ(settings, "<none>");
        } else {
            EXPECT_NE(("\n" + settings + "\n").find("\n" + std::string(expected[i].settings) + "\n"),
                      std::string::npos)
                << settings;
        }
    }
}

TEST_F(TaskChangeEventsTest, WhatChangesNothingKeptMakesNoEvent) {
    TaskEngine& engine = Engine();
    ASSERT_EQ(engine.SetSettings(kScan, ScanSettingsWithTimeLimit(7)), ozu::sOk);
    ASSERT_EQ(engine.SetSchedule(kScan, Daily()), ozu::sOk);
    const std::size_t made = 2;

    // The same settings and schedule again, refusals, a built-in task's deletion, a one-off scan.
    EXPECT_EQ(engine.SetSettings(kScan, ScanSettingsWithTimeLimit(7)), ozu::sOk);
    EXPECT_EQ(engine.SetSchedule(kScan, Daily()), ozu::sOk);
    EXPECT_EQ(engine.SetSettings(u"nosuch", ScanSettingsWithTimeLimit(8)), ozu::eNotFound);
    EXPECT_EQ(engine.SetSchedule(u"File_Threat_Protection", Daily()), ozu::eNotSupported);
    EXPECT_EQ(engine.Delete(kScan), ozu::sFalse);
    qel::core::TaskInfo update;
    update.taskName = u"Odd";
    update.taskType = u"Update";
    update.settings = ScanSettingsWithTimeLimit(9);
    EXPECT_EQ(engine.Create(update, nullptr), ozu::eInvalidArgument);
    qel::core::TaskInfo oneOff;
    oneOff.taskName = u"Scan_File_1";
    oneOff.taskType = u"ODS";
    ASSERT_EQ(engine.CreateOneOff(oneOff, std::nullopt), ozu::sOk);
    EXPECT_EQ(engine.Discard(u"Scan_File_1"), ozu::sOk);

    EXPECT_EQ(Changes().size(), made);
}

TEST_F(TaskChangeEventsTest, TheSettingsOfAnEventShowNoPassword) {
    // The service knows every part of every settings record, the update sources among them.
    ASSERT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(m_services.Locator()), ozu::sOk);
    TaskEngine& engine = Engine();
    qel::settings::UpdateSettings update;
    update.common.customSources.push_back({"http://bob:s3cret@mirror:8080/bases", true});
    ASSERT_EQ(engine.SetSettings(u"Update", qel::tools::MakeAnyStruct(m_services.Locator(), update)),
              ozu::sOk);

    const std::vector<qel::Event> changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    const std::string settings = Text(changes[0], AdditionalName::Settings);
    EXPECT_EQ(settings.find("s3cret"), std::string::npos) << settings;
    EXPECT_NE(settings.find("***@mirror:8080"), std::string::npos) << settings;
}

// The event bus as the service has it: a published event is handed, on the bus's own thread, to the
// receivers one after another in the order they subscribed. Held, it hands over nothing until let go.
class DeliveringBus : public ozu::object::Ifaces<qel::INonRemoteEventPublisher, qel::IEventsSubscription> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    DeliveringBus() : m_thread([this] { Deliver(); }) {}
    ~DeliveringBus() {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }

    void Hold(bool held) {
        std::lock_guard lock(m_mutex);
        m_held = held;
        m_changed.notify_all();
    }

    result_t Publish(qel::Event&& event) override {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(event));
        m_changed.notify_all();
        return ozu::sOk;
    }
    result_t Subscribe(qel::IEventsReceiver* receiver, const qel::EventFilter&) override {
        std::lock_guard lock(m_mutex);
        m_receivers.push_back(receiver);
        return ozu::sOk;
    }
    // As the service's bus does, waits for a round that is handing over events.
    result_t Unsubscribe(qel::IEventsReceiver* receiver) override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_delivering; });
        std::erase(m_receivers, receiver);
        return ozu::sOk;
    }

private:
    void Deliver() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_ending || (!m_held && !m_queue.empty()); });
            if (m_ending) {
                return;
            }
            const qel::Event event = std::move(m_queue.front());
            m_queue.pop_front();
            const std::vector<qel::IEventsReceiver*> receivers = m_receivers;
            m_delivering = true;
            lock.unlock();
            for (qel::IEventsReceiver* receiver : receivers) {
                (void)receiver->OnMessageReceive(event);
            }
            lock.lock();
            m_delivering = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<qel::Event> m_queue;
    std::vector<qel::IEventsReceiver*> m_receivers;
    bool m_held = false;
    bool m_delivering = false;
    bool m_ending = false;
    std::thread m_thread;
};

// A receiver of the service that takes its time over each change event, as writing a file does.
class SlowReceiver : public ozu::object::Ifaces<qel::IEventsReceiver> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t OnMessageReceive(const qel::Event& event) override {
        if (IsChange(event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::lock_guard lock(m_mutex);
            m_handled.push_back(event.type);
        }
        return ozu::sOk;
    }
    result_t GetReceiverName(string16_t& name) override {
        name = u"Slow";
        return ozu::sOk;
    }

    std::vector<EventName::Type> Handled() {
        std::lock_guard lock(m_mutex);
        return m_handled;
    }

private:
    std::mutex m_mutex;
    std::vector<EventName::Type> m_handled;
};

class TaskChangesOnTheBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        RootLocator& root = m_services.Root();
        ASSERT_EQ(root.Unregister(ozu::IidOf<qel::INonRemoteEventPublisher>()), ozu::sOk);
        ASSERT_EQ(root.Register(ozu::IidOf<qel::INonRemoteEventPublisher>(), 0,
                                static_cast<qel::INonRemoteEventPublisher*>(m_bus.get())),
                  ozu::sOk);
        ASSERT_EQ(root.Register(ozu::IidOf<qel::IEventsSubscription>(), 0,
                                static_cast<qel::IEventsSubscription*>(m_bus.get())),
                  ozu::sOk);
        // The service's receivers subscribe while it starts, before any change from outside.
        ASSERT_EQ(m_bus->Subscribe(m_receiver.get(), {}), ozu::sOk);
        EngineOptions options;
        options.storePath = m_services.StorePath();
        options.changeHeardWait = std::chrono::milliseconds(300);
        m_engine = std::make_unique<TaskEngine>(m_services.Locator(), std::move(options));
        ASSERT_EQ(m_engine->Load(), ozu::sOk);
    }
    void TearDown() override {
        m_bus->Hold(false);
        m_engine.reset();
        (void)m_bus->Unsubscribe(m_receiver.get());
    }

    testing::TaskServices m_services;
    ozu::objptr_t<DeliveringBus> m_bus{new ozu::Object<DeliveringBus, ozu::SimpleObjectFactory>(), false};
    ozu::objptr_t<SlowReceiver> m_receiver{new ozu::Object<SlowReceiver, ozu::SimpleObjectFactory>(), false};
    std::unique_ptr<TaskEngine> m_engine;
};

TEST_F(TaskChangesOnTheBusTest, AChangeFromOutsideIsAnsweredOnceTheServiceHasHandledItsEvent) {
    TaskEngine& engine = *m_engine;
    qel::ValidationMessages messages;
    qel::settings::SettingsChangeList timeLimit;
    timeLimit.changes.push_back({"TimeLimit", "7"});
    ASSERT_EQ(engine.ChangeSettings(kScan, timeLimit, messages, kAlice), ozu::sOk);
    EXPECT_EQ(m_receiver->Handled(), (std::vector{EventName::TaskSettingsChanged}));

    ASSERT_EQ(engine.SetSchedule(kScan, Daily(), kAlice), ozu::sOk);
    qel::core::TaskInfo created;
    created.taskName = u"Mine";
    created.taskType = u"ODS";
    ASSERT_EQ(engine.Create(created, nullptr, Requester{Initiator::SecurityCenter, {}}), ozu::sOk);
    ASSERT_EQ(engine.Delete(u"Mine", kAlice), ozu::sOk);
    EXPECT_EQ(m_receiver->Handled(),
              (std::vector{EventName::TaskSettingsChanged, EventName::TaskScheduleChanged,
                           EventName::TaskCreated, EventName::TaskDeleted}));
}

TEST_F(TaskChangesOnTheBusTest, TheProductsOwnChangesDoNotWaitAndABusThatDeliversNothingHoldsNoChangeLong) {
    TaskEngine& engine = *m_engine;
    m_bus->Hold(true);
    // The service's own change may be made on the bus's thread itself: it is answered at once.
    std::future<result_t> own =
        std::async(std::launch::async, [&] { return engine.SetSchedule(kScan, Daily()); });
    ASSERT_EQ(own.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(own.get(), ozu::sOk);
    EXPECT_TRUE(m_receiver->Handled().empty());

    // A change from outside that the bus does not deliver is answered when the wait ends, done.
    qel::core::TaskInfo created;
    created.taskName = u"Mine";
    created.taskType = u"ODS";
    std::future<result_t> outside =
        std::async(std::launch::async, [&] { return engine.Create(created, nullptr, kAlice); });
    ASSERT_EQ(outside.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(outside.get(), ozu::sOk);
    qel::core::TaskInfo info;
    EXPECT_EQ(engine.Info(u"Mine", info), ozu::sOk);

    m_bus->Hold(false);
    engine.StopRuns();
    for (int i = 0; i < 300 && m_receiver->Handled().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m_receiver->Handled(), (std::vector{EventName::TaskScheduleChanged, EventName::TaskCreated}));
}

}  // namespace
}  // namespace platform::task_manager
