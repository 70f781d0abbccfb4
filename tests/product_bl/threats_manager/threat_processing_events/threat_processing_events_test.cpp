/*
 * Drives ThreatProcessingEvents through the calls an antimalware engine makes and checks the
 * product events it publishes. The fixture offers fakes for the publisher, tasks, caches, storage
 * and processes through a locator and creates the object under test from it. A test then sets up
 * the fake threat, calls a processing or publish method, and reads back the captured events,
 * mostly as "Name=value" texts. The fakes are shared by the cases of a table, so the loops clear
 * what was captured before each case. Some outcomes publish nothing and show up just in the return
 * value or the trace.
 */
#include "product_bl/threats_manager/threat_processing_events/threat_processing_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ozu/meta/describe.h"
#include "ozu/text/convert.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/antimalware/threat_data_storage.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/container_tools/containers_monitor.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/tools/digests/digests.h"
#include "qel_common/types/enum_names.h"
#include "tests/process_manager/interfaces/fake_services.h"
#include "tests/product_bl/exclude_manager/fake_task_info.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

using antimalware::ThreatStatus;
using threats_disinfect::Actions;
using types::EventName;

// SetUp gives these three ids the task types ODS, OAS and WebAV. The type decides which user an
// event names and whether some events are sent at all, so tests switch behaviour by changing
// m_threat.taskId.
constexpr std::uint32_t kScanTask = 1;
constexpr std::uint32_t kProtectionTask = 3;
constexpr std::uint32_t kWebTask = 14;
constexpr std::uint64_t kThreatId = 77;

// "Name=value" for every field of the event, in order; numbers in decimal, texts as UTF-8.
std::vector<std::string> Fields(const Event& event) {
    using ozu::types::VariantType;
    std::vector<std::string> fields;
    for (const AdditionalField& field : event.additionalFields) {
        std::string text = types::ToString(field.name) + "=";
        switch (field.data.Type()) {
            case VariantType::UInt32:
                text += std::to_string(field.data.Get<VariantType::UInt32>());
                break;
            case VariantType::UInt64:
                text += std::to_string(field.data.Get<VariantType::UInt64>());
                break;
            case VariantType::String8:
                text += std::string(field.data.Get<VariantType::String8>().view());
                break;
            case VariantType::String16:
                text += ozu::text::Utf16ToUtf8<std::string>(field.data.Get<VariantType::String16>());
                break;
            // A field of another type stays in the list as "?", so it breaks a comparison instead
            // of vanishing from it.
            default:
                text += "?";
        }
        fields.push_back(text);
    }
    return fields;
}

// Builds the hex text of a digest filled with one byte: Repeat("a1", 16) gives the 32 digits of an
// MD5. Zero times gives an empty text.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The value of the first field called name, or "-".
std::string Field(const Event& event, const std::string& name) {
    for (const std::string& field : Fields(event)) {
        // The "=" belongs to the prefix, otherwise a search for FileOwner would also match
        // FileOwnerId.
        if (field.starts_with(name + "=")) {
            return field.substr(name.size() + 1);
        }
    }
    return "-";
}

class FakeProperties final : public vorn_test::StackObject<threats_disinfect::IPropertyContainer> {
public:
    result_t GetProperty(std::uint32_t id, ozu::types::variant_t& value) override {
        // An empty reopen answers eNotFound just as an unknown property id does, which is a threat
        // without reopen data.
        if (id != threats_disinfect::custom_properties::ObjectReopenData || !reopen) {
            return ozu::eNotFound;
        }
        value.Emplace<ozu::types::VariantType::Blob>(*reopen);
        return ozu::sOk;
    }
    ozu::optional_t<ozu::types::blob_t> reopen;
};

// A threat as the engine hands it over; each answer can be changed by the test.
class FakeThreat final : public vorn_test::StackObject<antimalware::facade::IThreatInformation> {
public:
    // The id is filled in whatever idResult says, so a failing answer comes with a value as well.
    result_t GetId(std::uint64_t& out) override {
        out = id;
        return idResult;
    }
    result_t GetObjectName(ozu::types::string16_t& out) override {
        out = name;
        return ozu::sOk;
    }
    result_t GetObjectType(threats::ObjectType::Type& out) override {
        out = type;
        return ozu::sOk;
    }
    result_t GetVerdictInfo(antimalware::facade::VerdictInformation& verdict) override {
        verdict.detectName = u"EICAR-Test-File";
        verdict.threatType = threatType;
        verdict.certainty = 1;
        return ozu::sOk;
    }
    result_t GetDetectSourceInformation(antimalware::facade::DetectSourceInformation& out) override {
        out = source;
        return ozu::sOk;
    }
    result_t GetTaskId(std::uint32_t& out) override {
        out = taskId;
        return ozu::sOk;
    }
    result_t GetDigests(antimalware::facade::ObjectDigests& out) override {
        out = digests;
        return ozu::sOk;
    }
    result_t GetAccessingProcess(std::uint64_t& out) override {
        // Without a process the call fails instead of giving 0, so a test can tell a missing
        // process from a process id.
        if (!accessingProcess) {
            return ozu::eNotFound;
        }
        out = *accessingProcess;
        return ozu::sOk;
    }
    result_t GetNonCuredReason(std::uint32_t& out) override {
        out = nonCuredReason;
        return ozu::sOk;
    }
    result_t GetAdditionalInfo(threats_disinfect::IPropertyContainer** out) override {
        // The caller gets a counted reference it is expected to release, as is usual for interface
        // out parameters; the container itself stays a member of the threat.
        properties.AddRef();
        *out = &properties;
        return ozu::sOk;
    }
    result_t GetThreatProcesses(ozu::types::vector_t<std::uint64_t>& out) override {
        out = processes;
        return ozu::sOk;
    }

    std::uint64_t id = kThreatId;
    result_t idResult = ozu::sOk;
    ozu::types::string16_t name = u"/home/u/a.bin";
    threats::ObjectType::Type type = threats::ObjectType::File;
    std::uint32_t threatType = 0;
    antimalware::facade::DetectSourceInformation source;
    std::uint32_t taskId = kScanTask;
    antimalware::facade::ObjectDigests digests;
    ozu::optional_t<std::uint64_t> accessingProcess;
    std::uint32_t nonCuredReason = 0;
    ozu::types::vector_t<std::uint64_t> processes;
    FakeProperties properties;
};

class FakeObject final : public vorn_test::StackObject<antimalware::facade::IProcessedObjectInformation> {
public:
    result_t GetName(ozu::types::string16_t& out) override {
        out = name;
        return ozu::sOk;
    }
    result_t GetType(threats::ObjectType::Type& out) override {
        out = threats::ObjectType::File;
        return ozu::sOk;
    }
    // Equal to the default name in FakeThreat, so action events are expected to show one path
    // whichever of the two they take it from.
    ozu::types::string16_t name = u"/home/u/a.bin";
};

// Keeps copies in publication order, which lets tests check both the number and the sequence of
// events after the calls have returned.
class FakePublisher final : public vorn_test::StackObject<IEventPublisher> {
public:
    result_t Publish(const Event& event) override {
        events.push_back(event);
        return ozu::sOk;
    }
    std::vector<Event> events;
};

// The file caches: every file belongs to "u" (1000), 123 bytes long.
class FakeFileCache final : public vorn_test::StackObject<IFileInfoCache> {
public:
    result_t GetFileInfo(const ozu::types::string8_t& path, FileInfo& info) override {
        // The path is recorded because the cache answers the same for every file; it is the one
        // way to see which path was looked up, or that none was.
        asked.emplace_back(path.view());
        info = {1000, u"u", 123};
        return ozu::sOk;
    }
    std::vector<std::string> asked;
};

class FakeUserCache final : public vorn_test::StackObject<IUserInfoCache> {
public:
    result_t GetFileUser(const ozu::types::string8_t&, UserInfo& user) override {
        user = {1000, u"u"};
        return ozu::sOk;
    }
};

class FakeStorage final : public vorn_test::StackObject<IThreatDataStorageWrapper> {
public:
    result_t SaveData(std::uint64_t threatId, std::uint32_t propertyId,
                      const ozu::types::blob_t& data) override {
        // The blob is copied, so a test can deserialize it after the call that saved it.
        saved.push_back({threatId, propertyId, data});
        return ozu::sOk;
    }
    result_t GetData(std::uint64_t, std::uint32_t, ozu::types::blob_t&) override { return ozu::eNotFound; }

    struct Saved {
        std::uint64_t threatId;
        std::uint32_t propertyId;
        ozu::types::blob_t data;
    };
    std::vector<Saved> saved;
};

// A root locator with the serializer of the reopen data.
ozu::objptr_t<platform::RootLocator> MakeRoot() {
    ozu::objptr_t<platform::RootLocator> root;
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    if (OZU_FAILED(platform::CreateRootLocator(root.Ref())) ||
        OZU_FAILED(platform::CreateBinarySerializer(serializer.Ref())) ||
        OZU_FAILED(root->Register(serializer)) || OZU_FAILED(platform::AddMetaInfoServices(*root))) {
        // ADD_FAILURE is used because the fatal assertions need a void function. The pointer is
        // returned even then and may be null, which is why TearDown checks it.
        ADD_FAILURE() << "no root locator";
    }
    return root;
}

class ThreatProcessingEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddTask(kScanTask, u"Scan_My_Computer", u"ODS");
        AddTask(kProtectionTask, u"File_Threat_Protection", u"OAS");
        AddTask(kWebTask, u"Web_Threat_Protection", u"WebAV");
        // Everything is offered before CreateInstance, which looks the services up. The containers
        // monitor is refused on purpose: creation still succeeds, and the cases that would need it
        // must end in an error trace.
        m_locator.Offer<IEventPublisher>(&m_publisher)
            .Offer<ITaskInfoProvider>(&m_tasks)
            .Offer<IFileInfoCache>(&m_files)
            .Offer<IUserInfoCache>(&m_users)
            .Offer<IThreatDataStorageWrapper>(&m_storage)
            .Offer<IProcessManager>(&m_processes)
            .Refuse<containers::IContainersMonitor>(ozu::eNotFound);
        ASSERT_EQ(ozu::CreateInstance(&m_locator, m_events.Ref()), ozu::sOk);
    }
    void TearDown() override {
        // The object under test is released first, while the services it was created from are
        // still in place.
        m_events.reset();
        if (m_root) {
            m_root->Clear();
        }
    }

    void AddTask(std::uint32_t id, const char16_t* name, const char16_t* type) {
        core::TaskInfo& task = m_tasks.tasks[id];
        task.taskId = id;
        // The offset keeps the two ids apart in the events: task 1 must show TaskId=1 and
        // RuntimeTaskId=101, so swapping them would be noticed.
        task.runtimeTaskId = 100 + id;
        task.taskName = name;
        task.taskType = type;
    }

    // Serializes the path and the optional namespace into the blob that the threat's property
    // container then hands out. A failed assertion leaves just this helper, and the calling test
    // goes on.
    void SetReopenData(const char* path, ozu::optional_t<std::uint64_t> ns) {
        threats_disinfect::ReopenData data;
        data.path = ozu::types::string8_t(path);
        data.ns = ns;
        ozu::types::blob_t blob;
        ASSERT_EQ(tools::AnyToBlob(&m_locator,
                                   {&data, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()}, blob),
                  ozu::sOk);
        m_threat.properties.reopen = blob;
    }

    std::vector<EventName::Type> Types() const {
        std::vector<EventName::Type> types;
        for (const Event& event : m_publisher.events) {
            types.push_back(event.type);
        }
        return types;
    }

    // Looks for text anywhere in a line of the given level. The lines are not cleared between the
    // cases of a loop, so a match says that some call in the test so far traced it.
    bool Traced(std::int32_t level, const std::string& text) const {
        const auto lines = m_locator.tracer.Texts(level);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // The order of the members matters. The root comes before m_locator, which takes its address
    // on initialization, and m_events comes last, so that it would be destroyed before the fakes
    // even without TearDown.
    ozu::objptr_t<platform::RootLocator> m_root = MakeRoot();
    vorn_test::ComponentLocator m_locator{m_root.get()};
    vorn_test::FakeTaskInfo m_tasks;
    FakePublisher m_publisher;
    FakeFileCache m_files;
    FakeUserCache m_users;
    FakeStorage m_storage;
    vorn_test::FakeProcessManager m_processes;
    FakeThreat m_threat;
    FakeObject m_object;
    ozu::objptr_t<ThreatProcessingEvents> m_events;
};

TEST_F(ThreatProcessingEventsTest, TheDetectionIsTypedByItsDetectTypeAndSource) {
    struct Case {
        std::uint32_t threatType;
        std::uint32_t source;
        std::uint32_t flags;
        EventName::Type type;
        const char* detectType;
        const char* detectSource;
    };
    // The engine's numbers are translated, not copied: type 7 becomes DetectType 6, and type 6
    // becomes 0. With type 0, source 3 supplies the DetectType and gives DetectSource 1, while the
    // rows with source 3 and flags 0x08 or 0x10 give DetectSource 0. Types 4 and 6 turn the event
    // into OtherObjectDetected.
    const Case cases[] = {
        {1, 0, 0, EventName::ThreatDetected, "1", "0"},
        {0, 3, 0, EventName::ThreatDetected, "3", "1"},
        {4, 3, 0x08, EventName::OtherObjectDetected, "4", "0"},
        {6, 2, 0, EventName::OtherObjectDetected, "0", "0"},
        {7, 3, 0x10, EventName::ThreatDetected, "6", "0"},
    };
    for (const Case& c : cases) {
        m_publisher.events.clear();
        m_threat.threatType = c.threatType;
        m_threat.source = {c.source, c.flags};
        EXPECT_EQ(m_events->ProcessingStarted(&m_threat), ozu::sOk);
        ASSERT_EQ(m_publisher.events.size(), 1u) << c.threatType;
        const Event& event = m_publisher.events[0];
        EXPECT_EQ(event.type, c.type) << c.threatType;
        EXPECT_EQ(event.dangerLevel, types::DangerLevel::Critical);
        EXPECT_EQ(Fields(event)[0], "DetectName=EICAR-Test-File");
        EXPECT_EQ(Field(event, "DetectType"), c.detectType) << c.threatType;
        EXPECT_EQ(Field(event, "DetectCertainty"), "1");
        EXPECT_EQ(Field(event, "DetectSource"), c.detectSource) << c.threatType;
    }
    // Legacy types are dropped with sFalse, which is a success code, so the warning trace is what
    // tells that a detection was left out.
    for (const std::uint32_t legacy : {8u, 101u}) {
        m_publisher.events.clear();
        m_threat.threatType = legacy;
        EXPECT_EQ(m_events->PublishThreatDetectedEvent(&m_threat), ozu::sFalse) << legacy;
        EXPECT_TRUE(m_publisher.events.empty()) << legacy;
    }
    EXPECT_TRUE(Traced(ozu::eTraceWarning, "Received legacy detect:, Detect name: EICAR-Test-File"));
}

TEST_F(ThreatProcessingEventsTest, AnEventCarriesTheTaskTheObjectItsDigestsAndItsOwner) {
    m_threat.digests.hasMd5 = m_threat.digests.hasSha256 = true;
    // The two byte values show the formatting: 0xA1 must come out in lower case, and 0x0F must
    // keep its leading zero.
    std::fill(m_threat.digests.md5.begin(), m_threat.digests.md5.end(), 0xA1);
    std::fill(m_threat.digests.sha256.begin(), m_threat.digests.sha256.end(), 0x0F);
    EXPECT_EQ(m_events->ProcessingAction(&m_threat, &m_object, Actions::Delete, ozu::sOk), ozu::sOk);
    ASSERT_EQ(m_publisher.events.size(), 1u);
    const Event& event = m_publisher.events[0];
    EXPECT_EQ(event.type, EventName::ObjectDeleted);
    EXPECT_EQ(event.dangerLevel, types::DangerLevel::Informational);
    EXPECT_EQ(event.initiator, types::Initiator::Product);
    const std::string md5Text = Repeat("a1", 16), sha256 = Repeat("0f", 32);
    // The UniqueFileId is the SHA-256 of the path directly followed by the file's SHA-256 as hex
    // text, with no separator between them.
    const std::string unique =
        tools::ToHexText(tools::DigestOf(tools::DigestKind::Sha256, "/home/u/a.bin" + sha256));
    // The complete list is compared, so an extra, missing or moved field fails. For this on-demand
    // task the access user is root with id 0, while the owner "u" comes from the file cache.
    const std::vector<std::string> expected = {
        "FileName=/home/u/a.bin",
        "ObjectName=0",
        "TaskId=1",
        "RuntimeTaskId=101",
        "TaskName=Scan_My_Computer",
        "TaskType=ODS",
        "ObjectId=77",
        "Md5Hash=" + md5Text,
        "Sha256Hash=" + sha256,
        "UniqueFileId=" + unique,
        "AccessUser=root",
        "AccessUserId=0",
        "FileOwner=u",
        "FileOwnerId=1000",
        "FileSize=123",
    };
    EXPECT_EQ(Fields(event), expected);
    // The user is also carried outside the additional fields, and has to agree with the
    // AccessUserId of 0 above.
    ASSERT_TRUE(event.user);
    EXPECT_EQ(event.user->uid, 0u);

    // An on-access task names the file's user, and the accessing process.
    m_publisher.events.clear();
    m_threat.taskId = kProtectionTask;
    // Without the SHA-256 there is nothing to build a UniqueFileId from, so that field must be
    // absent. The MD5 set above stays and is still reported.
    m_threat.digests.hasSha256 = false;
    // A unique process id keeps the pid in its low 23 bits. Here 5 << 23 is 41943040, so the
    // unique id is 41947751, and masking the upper part off gives 4711 for AccessProcessId.
    m_threat.accessingProcess = (std::uint64_t{5} << 23) | 4711;
    m_threat.type = static_cast<threats::ObjectType::Type>(0x5003);
    EXPECT_EQ(m_events->ProcessingFinished(&m_threat, ThreatStatus::Disinfected), ozu::sOk);
    ASSERT_EQ(m_publisher.events.size(), 1u);
    const Event& disinfected = m_publisher.events[0];
    EXPECT_EQ(disinfected.type, EventName::ObjectDisinfected);
    EXPECT_EQ(Field(disinfected, "ObjectName"), "0");
    EXPECT_EQ(Field(disinfected, "Md5Hash"), md5Text);
    EXPECT_EQ(Field(disinfected, "UniqueFileId"), "-");
    EXPECT_EQ(Field(disinfected, "AccessUniqueProcessId"), std::to_string((std::uint64_t{5} << 23) | 4711));
    EXPECT_EQ(Field(disinfected, "AccessProcessId"), "4711");
    EXPECT_EQ(Field(disinfected, "AccessUser"), "u");
    EXPECT_EQ(Field(disinfected, "AccessUserId"), "1000");
}

TEST_F(ThreatProcessingEventsTest, AFailedCureIsReportedOnceWhenTheThreatIsFinished) {
    struct Step {
        bool cure;                // a failed Cure, else ProcessingFinished
        std::uint32_t engineNow;  // the engine's reason at that moment
        // Used by ProcessingFinished steps alone; a cure step leaves it at its default.
        ThreatStatus::Type status;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> reasons;  // of the ObjectNotDisinfected events, in order
    };
    // A failed cure publishes nothing yet but keeps the engine's reason of that moment; here
    // engine reason 2 is reported as 1 and 5 as 4. Deleted reports the kept reason, and
    // Untreatable reports the kept one and then the current one. Untreated reports the current one
    // and leaves the kept one for later, hence 4 before 1. Once reported, the entry is gone, so a
    // second Deleted adds nothing.
    const Case cases[] = {
        {"then deleted", {{true, 2, {}}, {false, 5, ThreatStatus::Deleted}}, {"1"}},
        {"then untreatable", {{true, 2, {}}, {false, 5, ThreatStatus::Untreatable}}, {"1", "4"}},
        {"then untreated keeps the entry",
         {{true, 2, {}}, {false, 5, ThreatStatus::Untreated}, {false, 5, ThreatStatus::Deleted}},
         {"4", "1"}},
        {"two failed cures keep the first",
         {{true, 2, {}}, {true, 5, {}}, {false, 5, ThreatStatus::Deleted}},
         {"1"}},
        {"finished twice reports once",
         {{true, 2, {}}, {false, 5, ThreatStatus::Deleted}, {false, 5, ThreatStatus::Deleted}},
         {"1"}},
    };
    for (const Case& c : cases) {
        m_publisher.events.clear();
        // A new threat id for each case, since m_events lives through the whole loop and must not
        // carry a reason kept for one case into the next.
        ++m_threat.id;
        for (const Step& step : c.steps) {
            m_threat.nonCuredReason = step.engineNow;
            if (step.cure) {
                EXPECT_EQ(m_events->ProcessingAction(&m_threat, &m_object, Actions::Cure, ozu::eFail),
                          ozu::sOk);
            } else {
                EXPECT_EQ(m_events->ProcessingFinished(&m_threat, step.status), ozu::sOk);
            }
        }
        std::vector<std::string> reasons;
        for (const Event& event : m_publisher.events) {
            EXPECT_EQ(event.type, EventName::ObjectNotDisinfected) << c.name;
            EXPECT_EQ(event.dangerLevel, types::DangerLevel::Medium) << c.name;
            reasons.push_back(Field(event, "ObjectNotDisinfectedReason"));
        }
        EXPECT_EQ(reasons, c.reasons) << c.name;
    }
    // The traced number is ozu::eFail, the result given to the failed cures, printed as a signed
    // decimal.
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "not cured: -2147483573"));
}

TEST_F(ThreatProcessingEventsTest, ActionsGiveTheirEventsAndFailedDeletesOnlyATrace) {
    struct Case {
        Actions::Type action;
        result_t result;
        std::vector<EventName::Type> types;
    };
    // An empty list means that the call succeeds without an event. A failed block, removal or
    // delete publishes nothing, whereas a failed backup has an event of its own. Terminate gives
    // one event for each process of the threat, whether it succeeded or not, which makes three
    // here.
    const Case cases[] = {
        {Actions::Block, ozu::sOk, {EventName::AccessBlocked}},
        {Actions::Block, ozu::eFail, {}},
        {Actions::Backup, ozu::sOk, {EventName::ObjectSavedToBackup}},
        {Actions::Backup, ozu::eFail, {EventName::ObjectSaveToBackupFailed}},
        {Actions::RemovedFromBackup, ozu::sOk, {EventName::ObjectRemovedFromBackup}},
        {Actions::RemovedFromBackup, ozu::eFail, {}},
        {Actions::Delete, ozu::eFail, {}},
        {Actions::Quarantine, ozu::sOk, {}},
        {Actions::Terminate,
         ozu::sOk,
         {EventName::ProcessTerminated, EventName::ProcessTerminated, EventName::ProcessTerminated}},
        {Actions::Terminate,
         ozu::eFail,
         {EventName::ProcessNotTerminated, EventName::ProcessNotTerminated, EventName::ProcessNotTerminated}},
    };
    // Two ids carry a part above bit 23 and one does not: (1 << 23) | 10 is 8388618 with pid 10,
    // 11 is its own pid, and (3 << 23) | 12 is 25165836 with pid 12.
    m_threat.processes = {(std::uint64_t{1} << 23) | 10, 11, (std::uint64_t{3} << 23) | 12};
    for (const Case& c : cases) {
        m_publisher.events.clear();
        EXPECT_EQ(m_events->ProcessingAction(&m_threat, &m_object, c.action, c.result), ozu::sOk);
        EXPECT_EQ(Types(), c.types) << c.action << " " << c.result;
    }
    // The loop clears at the start of a round, so the events left here are those of the last row,
    // the failed Terminate. A row added after it would change what is checked.
    std::vector<std::string> pids;
    for (const Event& event : m_publisher.events) {
        pids.push_back(Field(event, "UniqueProcessId") + "/" + Field(event, "ProcessId"));
    }
    EXPECT_EQ(pids, (std::vector<std::string>{"8388618/10", "11/11", "25165836/12"}));
    EXPECT_TRUE(Traced(ozu::eTraceError, "Failed to delete object: -2147483573"));
    EXPECT_TRUE(Traced(ozu::eTraceError, "Remove from backup error: -2147483573"));

    // With no processes to name, even a successful Terminate publishes nothing.
    m_publisher.events.clear();
    m_threat.processes.clear();
    EXPECT_EQ(m_events->ProcessingAction(&m_threat, &m_object, Actions::Terminate, ozu::sOk), ozu::sOk);
    EXPECT_TRUE(m_publisher.events.empty());
}

TEST_F(ThreatProcessingEventsTest, TheWebTrafficTaskAloneAllowsAndAloneKeepsFailedDisinfectionBack) {
    // On the file protection task an allowed object is skipped with sFalse, and a failed
    // disinfection is published.
    m_threat.taskId = kProtectionTask;
    EXPECT_EQ(m_events->PublishObjectAllowedEvent(&m_threat, &m_object), ozu::sFalse);
    EXPECT_TRUE(m_publisher.events.empty());
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "skip AccessAllowed for non-webav tasks"));
    EXPECT_EQ(m_events->PublishObjectNotDisinfectedEvent(&m_threat, 2), ozu::sOk);
    EXPECT_EQ(Types(), std::vector<EventName::Type>{EventName::ObjectNotDisinfected});

    m_publisher.events.clear();
    // The web task turns both answers round: the allowed object is published and the failed
    // disinfection is skipped. Both calls pass the same threat as before, so the task is the one
    // thing that changed.
    m_threat.taskId = kWebTask;
    EXPECT_EQ(m_events->PublishObjectAllowedEvent(&m_threat, &m_object), ozu::sOk);
    EXPECT_EQ(m_events->PublishObjectNotDisinfectedEvent(&m_threat, 2), ozu::sFalse);
    EXPECT_EQ(Types(), std::vector<EventName::Type>{EventName::AccessAllowed});
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "skip ObjectNotDisinfected for webav"));
}

TEST_F(ThreatProcessingEventsTest, TheFileNameShowsWhereTheObjectWasSeen) {
    struct Case {
        const char16_t* object;
        ozu::optional_t<std::uint64_t> ns;  // the reopen data's namespace
        std::string fileName;
        std::string hashedPath;  // what the UniqueFileId is made of
        std::string user;
        std::string cached;  // the path asked of the file cache, or "-"
    };
    // A name under /proc/<pid>/root/ is shown as NonLocal: with the rest of the path. The slash
    // after root is required, so /proc/12/rootx and /proc/12/root stay as they are, while an empty
    // pid is accepted. The file cache is asked for the part before the first "//", which turns
    // /proc//root/x into /proc. The hash takes the full name, except in the namespace row, where
    // it takes the NonLocal: form.
    const Case cases[] = {
        {u"/proc/4711/root/etc/passwd",
         {},
         "NonLocal:/etc/passwd",
         "/proc/4711/root/etc/passwd",
         "u",
         "/proc/4711/root/etc/passwd"},
        {u"/proc//root/x", {}, "NonLocal:/x", "/proc//root/x", "u", "/proc"},
        {u"/proc/12/rootx", {}, "/proc/12/rootx", "/proc/12/rootx", "u", "/proc/12/rootx"},
        {u"/proc/12/root", {}, "/proc/12/root", "/proc/12/root", "u", "/proc/12/root"},
        {u"/home/u/a.bin//inner/file",
         {},
         "/home/u/a.bin//inner/file",
         "/home/u/a.bin//inner/file",
         "u",
         "/home/u/a.bin"},
        // No container answers for the namespace: the relative name takes the process's user.
        {u"/home/u/a.bin", std::uint64_t{4026531840}, "NonLocal:/home/u/a.bin", "NonLocal:/home/u/a.bin",
         "root", "-"},
    };
    // An on-access task, because the scan task would name root in every row and hide where the
    // user came from.
    m_threat.taskId = kProtectionTask;
    m_threat.accessingProcess = (std::uint64_t{9} << 23) | 4711;
    m_threat.digests.hasSha256 = true;
    const std::string sha256 = tools::ToHexText(m_threat.digests.sha256);
    // The process belongs to uid 0 and the caches answer "u", so the AccessUser column tells which
    // of the two sources was used.
    m_processes.process.info.uid = 0;
    for (const Case& c : cases) {
        m_publisher.events.clear();
        m_files.asked.clear();
        m_threat.name = c.object;
        // Cleared for every row, so that a namespace set for one of them cannot make the following
        // ones non-local.
        m_threat.properties.reopen.reset();
        if (c.ns) {
            SetReopenData("/home/u/a.bin", c.ns);
        }
        const std::string name = ozu::text::Utf16ToUtf8<std::string>(ozu::types::string16_t(c.object));
        EXPECT_EQ(m_events->PublishObjectDisinfectedEvent(&m_threat), ozu::sOk) << name;
        ASSERT_EQ(m_publisher.events.size(), 1u) << name;
        const Event& event = m_publisher.events[0];
        EXPECT_EQ(Fields(event)[0], "FileName=" + c.fileName) << name;
        // The expected id is computed from the hashedPath column, which separates the name that is
        // hashed from the name that is shown.
        EXPECT_EQ(Field(event, "UniqueFileId"),
                  tools::ToHexText(tools::DigestOf(tools::DigestKind::Sha256, c.hashedPath + sha256)))
            << name;
        EXPECT_EQ(Field(event, "AccessUser"), c.user) << name;
        // Compares the first path asked; "-" stands for a cache that was not asked at all, as in
        // the namespace row.
        EXPECT_EQ(m_files.asked.empty() ? "-" : m_files.asked[0], c.cached) << name;
    }
    // Both traces belong to the namespace row: SetUp refused the containers monitor, so the lookup
    // fails, and the event is still published with the relative name.
    EXPECT_TRUE(
        Traced(ozu::eTraceError, "Failed to process threat event for non-local object /home/u/a.bin: "));
    EXPECT_TRUE(Traced(ozu::eTraceError, "Failed to get ContainerMonitor interface"));
}

TEST_F(ThreatProcessingEventsTest, AContainerScanWithoutAScopeGivesNoFileName) {
    // A reference into the fake's own table, so the changes below reach m_events although it was
    // created earlier.
    core::TaskInfo& task = m_tasks.tasks[kScanTask];
    task.taskName = u"ScanContainer-7";
    task.containerScanFlag = true;
    // Failing to find the real name does not stop the event. The FileName field is left out, and
    // ObjectName moves to the front.
    EXPECT_EQ(m_events->PublishObjectDisinfectedEvent(&m_threat), ozu::sOk);
    ASSERT_EQ(m_publisher.events.size(), 1u);
    EXPECT_EQ(Fields(m_publisher.events[0])[0], "ObjectName=0");
    EXPECT_TRUE(Traced(ozu::eTraceError, "Failed to obtain real name for object /home/u/a.bin: "));

    // Without the flag the name alone makes no container scan.
    m_publisher.events.clear();
    task.containerScanFlag = false;
    EXPECT_EQ(m_events->PublishObjectDisinfectedEvent(&m_threat), ozu::sOk);
    ASSERT_EQ(m_publisher.events.size(), 1u);
    EXPECT_EQ(Fields(m_publisher.events[0])[0], "FileName=/home/u/a.bin");
}

TEST_F(ThreatProcessingEventsTest, TheReopenDataIsKeptByThreatId) {
    m_threat.threatType = 1;
    // No reopen data is a normal state, answered with sFalse and not with an error.
    EXPECT_EQ(m_events->SaveReopenData(&m_threat), ozu::sFalse);
    SetReopenData("/home/u/a.bin", std::uint64_t{12});
    // ProcessingStarted saves the data by itself, so no separate SaveReopenData call is needed for
    // the entry checked below.
    EXPECT_EQ(m_events->ProcessingStarted(&m_threat), ozu::sOk);
    ASSERT_EQ(m_storage.saved.size(), 1u);
    EXPECT_EQ(m_storage.saved[0].threatId, kThreatId);
    EXPECT_EQ(m_storage.saved[0].propertyId, threats_disinfect::custom_properties::ObjectReopenData);
    threats_disinfect::ReopenData kept;
    // The saved blob is read back into a structure, so the test depends on the content and not on
    // the byte layout of the serializer.
    ASSERT_EQ(tools::AnyFromBlob(&m_locator, ozu::types::const_blob_range_t(m_storage.saved[0].data),
                                 {&kept, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()}),
              ozu::sOk);
    EXPECT_EQ(std::string(kept.path.view()), "/home/u/a.bin");
    ASSERT_TRUE(kept.ns);
    EXPECT_EQ(*kept.ns, 12u);
    // Starts at 0 so that the 12 can come from nothing but the reopen data.
    ino_t nsid = 0;
    EXPECT_EQ(m_events->GetNamespaceId(&m_threat, nsid), ozu::sOk);
    EXPECT_EQ(nsid, 12u);
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Threat reopen data: /home/u/a.bin, ns=12"));

    // A blob that is present but cannot be read, unlike the absent one above: one byte does not
    // hold a ReopenData. GetNamespaceId must fail here and not treat it as a threat without data.
    m_threat.properties.reopen = ozu::types::blob_t{};
    m_threat.properties.reopen->push_back(1);
    EXPECT_TRUE(OZU_FAILED(m_events->GetNamespaceId(&m_threat, nsid)));
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot deserialize reopen data"));
}

// Works without the fixture because SetUp offers all the services, and this test needs one to be
// missing at first.
TEST(ThreatProcessingEventsQuery, AnswersItsInterfaceAndIdZeroOnly) {
    vorn_test::ComponentLocator locator;
    FakePublisher publisher;
    vorn_test::FakeTaskInfo tasks;
    FakeFileCache files;
    FakeUserCache users;
    // The user cache is left out, so creation has to fail and name that interface in its last
    // error trace.
    locator.Offer<IEventPublisher>(&publisher).Offer<ITaskInfoProvider>(&tasks).Offer<IFileInfoCache>(&files);
    ozu::objptr_t<ThreatProcessingEvents> events;
    EXPECT_EQ(ozu::CreateInstance(&locator, events.Ref()), ozu::eNoInterface);
    EXPECT_TRUE(locator.tracer.Texts(ozu::eTraceError).back().ends_with("Cannot get qel::IUserInfoCache"));

    // Adding the user cache is enough. Storage, the process manager and the containers monitor are
    // not offered here, so creation must not depend on them.
    locator.Offer<IUserInfoCache>(&users);
    ASSERT_EQ(ozu::CreateInstance(&locator, events.Ref()), ozu::sOk);
    for (const ozu::iid_t iid : {ozu::iid_t{0}, ozu::IidOf<antimalware::facade::IThreatProcessingEvents>()}) {
        // Declared inside the loop so that the reference obtained by one query is given back
        // before the next.
        ozu::objptr_t<antimalware::facade::IThreatProcessingEvents> view;
        EXPECT_EQ(events->QueryInterface(iid, reinterpret_cast<void**>(view.Ref())), ozu::sOk) << iid;
        EXPECT_NE(view.get(), nullptr);
    }
    void* none = nullptr;
    // An id the object does not know must leave the out pointer null besides returning
    // eNoInterface.
    EXPECT_EQ(events->QueryInterface(0x12345678, &none), ozu::eNoInterface);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace qel
