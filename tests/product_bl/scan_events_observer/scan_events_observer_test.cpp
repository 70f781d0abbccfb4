/*
 * Drives the scan events observer with engine messages sent to a platform root object and compares
 * the events that reach a fake bus. The fixture offers the observer its services through a
 * locator: fakes for tasks, cgroups and containers, and a real thread pool factory. A test sets up
 * the task and the record first, then starts the observer, which is hooked to the root from then
 * on. Events are published on another thread, so a test reads them after the observer is destroyed
 * or after the message that ends the run has been answered.
 */
#include "product_bl/scan_events_observer/scan_events_observer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ozu/text/convert.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/thread_pool/thread_pool.h"
#include "platform/vantor_objects/objects.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/settings_meta_info.h"
#include "qel_common/types/enum_names.h"
#include "tests/product_bl/threats_manager/threat_handling_fakes.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

// Keeps a copy of each published event. The mutex is needed because the test thread counts events
// while the observer is still publishing them from another thread.
class FakePublisher final : public vorn_test::StackObject<IEventPublisher> {
public:
    result_t Publish(const Event& event) override {
        // The delay comes before the lock is taken, so Count isn't held up by a publisher that is
        // asleep.
        if (slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::lock_guard lock(mutex);
        events.push_back(event);
        return ozu::sOk;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::mutex mutex;
    std::vector<Event> events;
    bool slow = false;
};

// A bus that tells which events anyone takes: none of the types in unwanted.
class DemandingPublisher final : public IEventPublisher, public IEventDemand {
public:
    // The object lives on the test's stack, so counting references must not delete it. The
    // constant 1 leaves its lifetime to the scope that declares it, which has to outlast the
    // observer.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        // The two bases are separate subobjects with their own addresses, so the cast must be to
        // the very interface asked for before the pointer becomes a void*. Id 0 needs one fixed
        // choice between the two.
        if (iid == 0 || iid == ozu::IidOf<IEventPublisher>()) {
            *out = static_cast<IEventPublisher*>(this);
            return ozu::sOk;
        }
        if (iid == ozu::IidOf<IEventDemand>()) {
            *out = static_cast<IEventDemand*>(this);
            return ozu::sOk;
        }
        return ozu::eNoInterface;
    }
    result_t Publish(const Event& event) override {
        std::lock_guard lock(mutex);
        types.push_back(event.type);
        return ozu::sOk;
    }
    // Reads unwanted without the mutex, so the list has to be filled before the observer starts
    // and left alone after that.
    bool IsWanted(types::EventName::Type type) const noexcept override {
        return std::find(unwanted.begin(), unwanted.end(), type) == unwanted.end();
    }
    std::mutex mutex;
    std::vector<types::EventName::Type> types;
    std::vector<types::EventName::Type> unwanted;
};

// Knows one task by the platform's id 5, and as owner the task 9 when ownerKnown.
class FakeTasks final : public vorn_test::TaskManagerStub, public ITaskInfoProvider {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    // The same object answers for both task interfaces, so an observer that was offered the task
    // manager can reach the info provider by a query.
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        if (iid == ozu::IidOf<ITaskInfoProvider>()) {
            *out = static_cast<ITaskInfoProvider*>(this);
            return ozu::sOk;
        }
        if (iid == 0 || iid == ozu::IidOf<IQelTaskManager>()) {
            *out = static_cast<IQelTaskManager*>(this);
            return ozu::sOk;
        }
        return ozu::eNoInterface;
    }
    result_t GetTaskInfoByVantorId(std::uint32_t id, core::TaskInfo& info) override {
        // Counted before the id is checked, so failed lookups show up too. The tests use the
        // number to tell whether the observer looked a task up again or kept what it had.
        ++asked;
        if (id != 5) {
            return ozu::eNotFound;
        }
        info = task;
        return ozu::sOk;
    }
    result_t GetOwnerTaskInfo(std::uint32_t id, core::TaskInfo& info) override {
        if (!ownerKnown || id != 9) {
            return ozu::eNotFound;
        }
        // Just these three fields are written; the others, runtimeTaskId among them, stay as the
        // caller had them. The id 90 differs from both the owner's platform id 9 and the task's
        // own id 3, so a test can tell which one ended up in the result.
        info.taskId = 90;
        info.taskName = u"Owner";
        info.taskType = u"ContainerScan";
        return ozu::sOk;
    }
    core::TaskInfo task;
    bool ownerKnown = true;
    std::atomic<int> asked{0};
};

// Additions and removals go into one list, so a test can check their order as well as their
// number. The process id is ignored.
class FakeCgroups final : public vorn_test::StackObject<ICgroupsController> {
public:
    result_t AddToCgroup(const ozu::types::string8_t& group, pid_t) override {
        calls.push_back("add " + std::string(group.view()));
        return ozu::sOk;
    }
    result_t RemoveFromCgroup(const ozu::types::string8_t& group, pid_t) override {
        calls.push_back("remove " + std::string(group.view()));
        return ozu::sOk;
    }
    std::vector<std::string> calls;
};

// Both lookups answer that there is no such container, so the events under test carry no container
// fields.
class NoContainers final : public vorn_test::StackObject<containers::IContainersMonitor> {
public:
    result_t GetRegisteredContainer(const ozu::types::string8_t&, tools::ContainerObjectId&) override {
        return ozu::eNotFound;
    }
    result_t GetContainerIdByNamespace(ino_t, tools::ContainerObjectId&) override { return ozu::eNotFound; }
    result_t PerformContainerAction(const core::TaskInfo&, types::EventName::Type,
                                    const tools::ContainerObjectId&) override {
        return ozu::eNotImplemented;
    }
};

// Gives one printable form for the variant types that the expected fields use. Another type
// becomes "?", which shows up as a mismatch in the comparison instead of stopping the test.
std::string Text(const ozu::types::variant_t& value) {
    using ozu::types::VariantType;
    if (const auto* wide = value.GetIf<VariantType::String16>()) {
        return ozu::text::Utf16ToUtf8<std::string>(*wide);
    }
    if (const auto* narrow = value.GetIf<VariantType::String8>()) {
        return std::string(narrow->view());
    }
    if (const auto* number = value.GetIf<VariantType::UInt64>()) {
        return std::to_string(*number);
    }
    if (const auto* number = value.GetIf<VariantType::UInt32>()) {
        return std::to_string(*number);
    }
    return "?";
}

// Keeps the order of the event's fields, so comparing the result with a list checks the order too.
std::vector<std::string> Fields(const Event& event) {
    std::vector<std::string> fields;
    for (const AdditionalField& field : event.additionalFields) {
        fields.push_back(types::ToString(field.name) + "=" + Text(field.data));
    }
    return fields;
}

// A root locator that describes the settings structures.
ozu::objptr_t<platform::RootLocator> MakeRoot() {
    ozu::objptr_t<platform::RootLocator> root;
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    // The chain stops at the first step that fails. The failure is recorded without ending the
    // function, so the caller gets the root in whatever state it reached by then.
    if (OZU_FAILED(platform::CreateRootLocator(root.Ref())) ||
        OZU_FAILED(platform::CreateBinarySerializer(serializer.Ref())) ||
        OZU_FAILED(root->Register(serializer)) || OZU_FAILED(platform::AddMetaInfoServices(*root)) ||
        OZU_FAILED(settings::RegisterSettingsMetaInfo(root.get()))) {
        ADD_FAILURE() << "no root locator";
    }
    return root;
}

class ScanEventsObserverTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(platform::CreateThreadPoolFactory(&m_locator, m_pools.Ref()), ozu::sOk);
        // The locator is given plain pointers to members of the fixture, so the fakes live as long
        // as the test does. A test that wants another bus offers it after this and before it calls
        // Start.
        m_locator.Offer<ozu::IThreadPoolFactory>(m_pools.get())
            .Offer<IEventPublisher>(&m_publisher)
            .Offer<IQelTaskManager>(static_cast<IQelTaskManager*>(&m_tasks))
            .Offer<IUserInfoCache>(&m_users)
            .Offer<IFileInfoCache>(&m_files)
            .Offer<ICgroupsController>(&m_cgroups)
            .Offer<containers::IContainersMonitor>(&m_containers);
        m_tasks.task.taskId = 3;
        m_tasks.task.runtimeTaskId = 33;
        m_tasks.task.taskName = u"Scan_My_Computer";
        m_tasks.task.taskType = u"ODS";
        // The three report switches are turned on so that events for clean, packed and unprocessed
        // objects aren't filtered out by the task's settings. The settings go into the task as a
        // generic structure, which is why the root locator has to know their description.
        settings::ODSSettings ods;
        ods.scan.reportCleanObjects = true;
        ods.scan.reportPackedObjects = true;
        ods.scan.reportUnprocessedObjects = true;
        m_tasks.task.settings = tools::MakeAnyStruct(&m_locator, ods);
        m_record.taskId = 5;
        // The record borrows the text of m_name and m_packer, so those strings must not change
        // while it is in use. Lengths count 32-bit characters, not bytes: the packer name has 4,
        // and its last one takes 4 bytes in the UTF-8 text of the event.
        m_record.name = m_name.data();
        m_record.nameLength = m_name.size();
        m_record.packerName = m_packer.data();
        m_record.packerNameLength = m_packer.size();
    }

    // Init connects the observer to m_root, so messages sent before this call would not reach it.
    // The checks are EXPECT because ASSERT can't be used in a function that returns a value.
    ozu::objptr_t<ScanEventsObserver> Start() {
        ozu::objptr_t<ScanEventsObserver> observer;
        EXPECT_EQ(ozu::CreateInstance(&m_locator, observer.Ref()), ozu::sOk);
        EXPECT_EQ(observer->Init(&m_root), ozu::sOk);
        return observer;
    }

    // The events of the messages, each sent once to the platform root, once the observer is gone.
    std::vector<Event> Deliver(std::uint32_t msgClass, std::uint32_t msgId, vantor::EngineRecord* record) {
        {
            // The inner scope holds the reference to the observer. Leaving it destroys the
            // observer, and the events still waiting have to be published by then, so the list
            // below is complete without any sleep or polling.
            auto observer = Start();
            EXPECT_EQ(m_root.SendMessage(msgClass, msgId, nullptr, record, nullptr), 0);
        }
        std::lock_guard lock(m_publisher.mutex);
        // Takes the events and leaves an empty list, so a second Deliver in the same test doesn't
        // see those of the first.
        return std::exchange(m_publisher.events, {});
    }

    // Has to be declared before m_locator, which is built from it: members are initialised in the
    // order of declaration, before SetUp runs.
    ozu::objptr_t<platform::RootLocator> m_rootLocator = MakeRoot();
    vorn_test::ComponentLocator m_locator{m_rootLocator.get()};
    ozu::objptr_t<ozu::IThreadPoolFactory> m_pools;
    FakePublisher m_publisher;
    FakeTasks m_tasks;
    vorn_test::UnknownFileUsers m_users;
    vorn_test::UnknownFiles m_files;
    FakeCgroups m_cgroups;
    NoContainers m_containers;
    platform::LegacyObject m_root{0};
    std::u32string m_name = U"relative/name";
    std::u32string m_packer = U"UPX\U0001F600";
    vantor::DetectedObjectInfo m_record;
};

TEST_F(ScanEventsObserverTest, MessagesBecomeTheirEvents) {
    // One number serves several rows, since its meaning depends on the message. As a processing
    // error 15 reads "read error", as in the rows of class 0xBFCA8487; as a skip reason it has no
    // text, so message 17 gives "unknown reason".
    m_record.statusCode = 15;
    const struct {
        std::uint32_t msgClass;
        std::uint32_t msgId;
        int type;  // -1: none
        const char* ownField;
    } cases[] = {
        {0x51121368, 0, 14, nullptr},
        {0x96F7DF9D, 1, 12, nullptr},
        {0x96F7DF9D, 2, 12, nullptr},
        {0x96F7DF9D, 3, 13, "ObjectProcessError=timeout"},
        {0xE532519D, 6, 20, "PackerName=UPX\xF0\x9F\x98\x80"},
        {0xE532519D, 7, 13, "ObjectProcessError=Encrypted object"},
        {0xE532519D, 8, 13, "ObjectProcessError=Corrupted object"},
        {0xE532519D, 17, 11, "SkipReason=unknown reason"},
        {0xE532519D, 21, 11, "SkipReason=out of memory"},
        {0x10F87D4C, 19, 133, "ObjectProcessError=Password protected object"},
        {0xBFCA8487, 18, 13, "ObjectProcessError=read error"},
        {0xBFCA8487, 19, 133, "ObjectProcessError=read error"},
        {0x96F7DF9D, 0, -1, nullptr},
        {0x96F7DF9D, 4, -1, nullptr},
        {0xE532519D, 9, -1, nullptr},
        {0xA6F839DA, 0, -1, nullptr},
        {0x51121368, 1, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.msgClass) + "/" + std::to_string(c.msgId));
        // The reason of code 15 is not a known one; the status is the not-processed code too.
        const auto events = Deliver(c.msgClass, c.msgId, &m_record);
        // These rows use ids or a class that the observer has no event for. The message is still
        // answered with 0, which Deliver checks, but nothing may be published.
        if (c.type < 0) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(static_cast<int>(events[0].type), c.type);
        EXPECT_EQ(events[0].initiator, types::Initiator::Product);
        std::vector<std::string> expected;
        // The field that belongs to the kind of event comes first and the fields common to the
        // events follow, so the order of these pushes is part of what is tested.
        if (c.ownField != nullptr) {
            expected.push_back(c.ownField);
        }
        for (const char* field :
             {"TaskId=3", "TaskName=Scan_My_Computer", "TaskType=ODS", "RuntimeTaskId=33", "AccessUser=root",
              "AccessUserId=0", "ObjectName=0", "FileName=relative/name"}) {
            expected.push_back(field);
        }
        EXPECT_EQ(Fields(events[0]), expected);
    }
}

// The engine's end of a run is answered only once every event of the run is published, and the run's
// task is looked up once.
TEST_F(ScanEventsObserverTest, TheEndOfARunIsAnsweredOnceItsEventsArePublished) {
    // With at least 2 ms for each Publish, 40 events take some 80 ms one after another. That
    // leaves the sending loop time to finish first, which the check for fewer than 40 events
    // relies on.
    m_publisher.slow = true;
    m_record.runId = 7;
    auto observer = Start();
    constexpr std::size_t kObjects = 40;
    for (std::size_t i = 0; i < kObjects; ++i) {
        EXPECT_EQ(
            m_root.SendMessage(vantor::msg::kScanDone, vantor::msg::kObjectDone, nullptr, &m_record, nullptr),
            0);
    }
    EXPECT_LT(m_publisher.Count(), kObjects) << "the events are not built on a thread of their own";
    vantor::ScannedObjectInfo run;
    run.taskId = 5;
    run.runId = 7;
    // SendMessage must not return before the events of run 7 are out, so the count is read right
    // after it with no waiting. The run is matched by runId, which has to equal the one in the
    // records sent above.
    EXPECT_EQ(m_root.SendMessage(vantor::msg::kScanRun, vantor::msg::kRunDone, nullptr, &run, nullptr), 0);
    EXPECT_EQ(m_publisher.Count(), kObjects);
    // Forty records with the same runId cost one lookup, so the task found for the first is used
    // again for the others.
    EXPECT_EQ(m_tasks.asked, 1);

    // The next run looks its task up again.
    m_record.runId = 8;
    EXPECT_EQ(
        m_root.SendMessage(vantor::msg::kScanDone, vantor::msg::kObjectDone, nullptr, &m_record, nullptr), 0);
    // Read straight after the send, so the lookup has to happen within the SendMessage call and
    // not later on the publishing thread.
    EXPECT_EQ(m_tasks.asked, 2);
}

// An event that the bus says nobody takes is not built, unless building it brings something else about.
TEST_F(ScanEventsObserverTest, EventsThatNobodyTakesAreNotBuilt) {
    // Declared before the observer so that it outlives it; no reference count keeps it alive.
    DemandingPublisher bus;
    bus.unwanted = {types::EventName::ObjectProcessingStarted, types::EventName::ObjectProcessed,
                    types::EventName::ObjectProcessingError};
    // SetUp has already offered m_publisher for this interface. The later offer has to take its
    // place, as the expected events are looked for in bus.
    m_locator.Offer<IEventPublisher>(&bus);
    auto observer = Start();
    for (const auto& [msgClass, msgId] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
             {vantor::msg::kScanObject, vantor::msg::kScanObjectStarted},
             {vantor::msg::kScanDone, vantor::msg::kObjectDone},
             {vantor::msg::kScanDone, vantor::msg::kScanTimeout},
             {vantor::msg::kObjectStatus, vantor::msg::kNotProcessed}}) {
        EXPECT_EQ(m_root.SendMessage(msgClass, msgId, nullptr, &m_record, nullptr), 0);
    }
    // Destroying the observer flushes the waiting events, so types can then be read without the
    // lock. Of the four messages two leave a trace: the timeout gives an error event although that
    // type is unwanted, and the not-processed event was never on the list.
    observer.reset();
    // An error event may act on a container as it is built: it is built whoever takes it.
    EXPECT_EQ(bus.types, (std::vector<types::EventName::Type>{types::EventName::ObjectProcessingError,
                                                              types::EventName::ObjectNotProcessed}));
}

TEST_F(ScanEventsObserverTest, ARecordOfAnotherTypeIsRefused) {
    vantor::ScannedObjectInfo scanned;
    scanned.taskId = 5;
    // Message 6 reads the packer name, which takes a DetectedObjectInfo. Given the other record
    // type, the observer must publish nothing and trace the type it expected.
    EXPECT_TRUE(Deliver(0xE532519D, 6, &scanned).empty());
    const auto lines = m_locator.tracer.Texts(ozu::eTraceError);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Expected type DetectedObjectInfo with type_id = 992256"),
              lines.end());

    // Denies being based on any type, so the check fails whichever record type the handler asks
    // for.
    struct Other final : vantor::EngineRecord {
        bool IsBasedOn(std::uint32_t) const noexcept override { return false; }
    } other;
    auto observer = Start();
    // The same bad record goes in by both entries. Handle returns the error code, while
    // ReceiveMessage answers 0 and leaves the failure to the trace, so the sender of the message
    // doesn't see it.
    EXPECT_EQ(observer->Handle(0x51121368, 0, &other, nullptr), static_cast<result_t>(0x80000046));
    EXPECT_EQ(observer->ReceiveMessage(0x51121368, 0, nullptr, nullptr, nullptr, &other, nullptr), 0);
    const auto after = m_locator.tracer.Texts(ozu::eTraceError);
    EXPECT_NE(std::find(after.begin(), after.end(), "Expected type ScannedObjectInfo with type_id = 992512"),
              after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "Cannot process MSG_CLASS_SCAN_OBJECT message"),
              after.end());
}

TEST_F(ScanEventsObserverTest, ReportsOfTasksWithoutScanSettings) {
    auto observer = Start();
    core::TaskInfo task;
    // A task without settings falls back to fixed answers, which differ by kind: packed objects
    // are reported, clean and unprocessed ones are not.
    EXPECT_FALSE(observer->IsReportEnabled(task, ScanEventsObserver::Clean));
    EXPECT_TRUE(observer->IsReportEnabled(task, ScanEventsObserver::Packed));
    EXPECT_FALSE(observer->IsReportEnabled(task, ScanEventsObserver::Unprocessed));
}

TEST_F(ScanEventsObserverTest, AContainerScanTakesItsOwnersIdentityWhenItHasOne) {
    m_tasks.task.taskName = u"ScanContainer-1";
    m_tasks.task.containerScanFlag = true;
    m_tasks.task.ownerTaskId = 9;
    auto observer = Start();
    core::TaskInfo info;
    ASSERT_EQ(observer->GetTaskInfo(m_record, info), ozu::sOk);
    // The identity comes from the owner, 90 in place of 3, but the runtime id stays the 33 of the
    // scan itself, since the owner lookup doesn't set it.
    EXPECT_EQ(info.taskId, 90u);
    EXPECT_EQ(info.runtimeTaskId, 33u);
    m_tasks.ownerKnown = false;
    // The assignment clears info before it is passed, so the 90 of the first call can't linger and
    // hide a missing write. When the owner isn't found the call still succeeds, with the container
    // scan's own id and name.
    ASSERT_EQ(observer->GetTaskInfo(m_record, info = {}), ozu::sOk);
    EXPECT_EQ(info.taskId, 3u);
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(info.taskName), "ScanContainer-1");
}

TEST_F(ScanEventsObserverTest, TheScanningThreadEntersTheTaskCgroupForTopLevelObjects) {
    m_tasks.task.cgroup = ozu::types::string8_t("vorn/scan");
    Deliver(0x51121368, 0, &m_record);
    Deliver(0x96F7DF9D, 2, &m_record);
    Deliver(0x96F7DF9D, 1, &m_record);
    // The same messages as before, now for an object of type 0x3001, must leave the cgroup alone.
    m_record.objectType = 0x3001;
    Deliver(0x51121368, 0, &m_record);
    Deliver(0x96F7DF9D, 1, &m_record);
    // The five messages give one addition and one removal, both from the first three. Each Deliver
    // starts an observer of its own, so the removal can't depend on something an earlier observer
    // remembered.
    EXPECT_EQ(m_cgroups.calls, (std::vector<std::string>{"add vorn/scan", "remove vorn/scan"}));
}

}  // namespace
}  // namespace qel
