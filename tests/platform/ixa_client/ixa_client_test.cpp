/*
 * Tests the services that AddIxaClient adds to a root locator: the usage switch, the statistics
 * gate, the status provider, the discovery subscription, and the statistics collector and
 * submitter. The fixture wires them to a second locator that offers fake settings, a fake event
 * bus and a real serializer. Tests change the usage in the fake settings, deliver an event where
 * one is needed, and watch answers, counters and reference counts. The statistics test reads the
 * two files in the temporary folder instead.
 */
#include "platform/ixa_client/ixa_client.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ozu/streams/binary_serializer.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "product_bl/ixa/ixa_statistics.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "tests/support/fake_event_bus.h"
#include "tests/support/fake_locator.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using qel::types::IxaUsage;

// Stands in for the product's settings. A test sets usage between calls, and the next query sees
// the new value.
class FakeAppSettings final : public vorn_test::StackObject<qel::INonRemoteAppSettingsProvider> {
public:
    result_t GetShadowedAppSettings(qel::settings::AppSettings& settings) override {
        settings.useIXA = usage;
        return ozu::sOk;
    }
    IxaUsage::Type usage = IxaUsage::No;
};

// Counts the two availability calls separately, so a test can tell a missing notice from one of
// the wrong kind.
class CountingEvents final : public vorn_test::StackObject<ixa::IIxaStatusEvent> {
public:
    result_t IxaAvailable(bool available) override {
        (available ? availables : unavailables)++;
        return ozu::sOk;
    }
    result_t IxaStatDataChanged() override { return ozu::sOk; }
    result_t IxaLicenseChanged() override { return ozu::sOk; }
    int availables = 0;
    int unavailables = 0;
};

qel::Event SettingsChanged() {
    return qel::Event(qel::types::EventName::ApplicationSettingsChanged,
                      qel::types::DangerLevel::Informational, qel::types::Initiator::User);
}

class IxaClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ixa_client_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ASSERT_EQ(CreateRootLocator(m_root.Ref()), ozu::sOk);
        ASSERT_EQ(m_root->Add<ozu::IBinarySerializer>(CreateBinarySerializer), ozu::sOk);
        // The serializer is made by the root locator and offered again through m_locator, because
        // that is the locator the client's services are given for what they need.
        m_serializer = Get<ozu::IBinarySerializer>();
        m_locator.Offer<ozu::IBinarySerializer>(m_serializer.get());
        m_locator.Offer<qel::INonRemoteAppSettingsProvider>(&m_settings)
            .Offer<qel::IEventsSubscription>(&m_bus);
        ASSERT_EQ(
            AddIxaClient(*m_root, &m_locator, m_folder + "/statistics.bin", m_folder + "/submissions.txt"),
            ozu::sOk);
    }
    // Lets go of the fixture's serializer before the root locator is cleared and released, and
    // deletes the folder last, when the services that were given its files have been let go.
    void TearDown() override {
        m_serializer.reset();
        m_root->Clear();
        m_root.reset();
        fs::remove_all(m_folder);
    }
    template <class I>
    ozu::objptr_t<I> Get() {
        ozu::objptr_t<I> service;
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a failure the test goes on with whatever the pointer then holds.
        EXPECT_EQ(ozu::GetInterface(m_root.get(), service.Ref()), ozu::sOk);
        return service;
    }

    std::string m_folder;
    FakeAppSettings m_settings;
    vorn_test::FakeEventsSubscription m_bus;
    ozu::objptr_t<RootLocator> m_root;
    vorn_test::ComponentLocator m_locator{nullptr};
    ozu::objptr_t<ozu::IBinarySerializer> m_serializer;
};

TEST_F(IxaClientTest, TheSwitchAndTheGateFollowUseIxa) {
    const auto ixaSwitch = Get<IQelIxaSwitch>();
    const auto gate = Get<ixa::IStatisticsGate>();
    // The gate looks the switch up in this locator, so it must be offered before the gate is
    // asked.
    m_locator.Offer<IQelIxaSwitch>(ixaSwitch.get());
    const std::pair<IxaUsage::Type, result_t> cases[] = {
        {IxaUsage::No, ozu::sFalse}, {IxaUsage::Basic, ozu::sOk}, {IxaUsage::Extended, ozu::sOk}};
    for (const auto& [usage, answer] : cases) {
        m_settings.usage = usage;
        EXPECT_EQ(ixaSwitch->IsIxaInUse(), answer) << usage;
        EXPECT_EQ(gate->IsStatisticsAllowed(u"0x704879e1"), answer) << usage;
    }
    // The usage is still Extended from the last case, so the sFalse below comes from the missing
    // switch. It also shows that the gate does not rely on a switch it found earlier.
    m_locator.Refuse<IQelIxaSwitch>();
    EXPECT_EQ(gate->IsStatisticsAllowed(u"0x704879e1"), ozu::sFalse);
}

TEST_F(IxaClientTest, TheStatusProviderTellsItsSubscribersOfTheLossWhileTheProductUsesTheNetwork) {
    const auto ixaSwitch = Get<IQelIxaSwitch>();
    m_locator.Offer<IQelIxaSwitch>(ixaSwitch.get());
    const auto provider = Get<ixa::IIxaStatusProvider>();
    CountingEvents events;
    EXPECT_EQ(provider->Subscribe(&events), ozu::sOk);
    // Usage starts as No, so there is no loss to report to a new subscriber.
    EXPECT_EQ(events.unavailables, 0);
    // The provider follows the bus as soon as it has a subscriber of its own.
    EXPECT_TRUE(m_bus.Follows(qel::types::EventName::ApplicationSettingsChanged, u"IxaStatusProvider"));

    m_settings.usage = IxaUsage::Basic;
    EXPECT_EQ(m_bus.Deliver(SettingsChanged()), ozu::sOk);
    // The event carries no usage; the provider reads the settings again and finds that they went
    // from No to Basic.
    EXPECT_EQ(events.unavailables, 1);
    EXPECT_EQ(m_bus.Deliver(SettingsChanged()), ozu::sOk);  // still in use: nothing new
    EXPECT_EQ(events.unavailables, 1);
    // Going back to No sends no notice but ends the state of loss, so the change to Extended
    // counts as a new one: 1 + 1 = 2.
    m_settings.usage = IxaUsage::No;
    EXPECT_EQ(m_bus.Deliver(SettingsChanged()), ozu::sOk);
    m_settings.usage = IxaUsage::Extended;
    EXPECT_EQ(m_bus.Deliver(SettingsChanged()), ozu::sOk);
    EXPECT_EQ(events.unavailables, 2);

    CountingEvents late;
    EXPECT_EQ(provider->Subscribe(&late), ozu::sOk);
    // A subscriber that comes while the network is in use is told at once, without waiting for an
    // event.
    EXPECT_EQ(late.unavailables, 1);
    EXPECT_EQ(late.availables + events.availables, 0);

    EXPECT_EQ(provider->Unsubscribe(&events), ozu::sOk);
    // One subscriber is left, so the provider must stay on the bus.
    EXPECT_NE(m_bus.receiver, nullptr);
    EXPECT_EQ(provider->Unsubscribe(&late), ozu::sOk);
    EXPECT_EQ(m_bus.receiver, nullptr);  // no subscriber, no reference to the bus
    EXPECT_EQ(provider->Unsubscribe(&late), ozu::eNotFound);
    // The fakes live in the test and its fixture and are not freed by their count, so a reference
    // still held here would outlive them.
    EXPECT_EQ(events.References() + late.References() + m_bus.References(), 0u);
}

TEST_F(IxaClientTest, TheDiscoverySubscriptionKeepsItsSubscribers) {
    const auto discovery = Get<ixa::IDiscoveryEventSubscription>();
    class Events final : public vorn_test::StackObject<ixa::IDiscoveryEvent> {
    public:
        result_t SegmentChanged(const ozu::types::string8_t&) override { return ozu::sOk; }
        result_t SegmentChanged2(const ixa::SegmentChangedInfo&) override { return ozu::sOk; }
    } events;
    EXPECT_EQ(discovery->Subscribe(&events), ozu::sOk);
    // The subscription holds one reference for as long as the subscriber is registered, and gives
    // it back on Unsubscribe.
    EXPECT_EQ(events.References(), 1u);
    EXPECT_EQ(discovery->Unsubscribe(&events), ozu::sOk);
    EXPECT_EQ(discovery->Unsubscribe(&events), ozu::eNotFound);
    EXPECT_EQ(events.References(), 0u);
}

TEST_F(IxaClientTest, TheCollectorKeepsTheLastRecordAndTheSubmitterEachSubmission) {
    const auto collector = Get<ixa::IStatisticsCollector>();
    const auto submitter = Get<ixa::IStatisticsSubmitter>();
    EXPECT_EQ(submitter->Submit(u"0x704879e1"), ozu::eNotFound);  // nothing taken yet

    ixa::stat::ProductComponentsInfo record;
    record.base.ProdInstYear = 2024;
    record.base.ProdLocalization = 453;
    record.base.UseIxa = true;
    record.base.MachineId.push_back(0x5A);
    record.componentsInfo.push_back({"GUI", 5});
    // Points at record and does not copy it, so the second Put sees the year changed in between.
    const ozu::anydescrptr_t described{&record, &ozu::meta::MetaInfoOf<ixa::stat::ProductComponentsInfo>()};
    ASSERT_EQ(collector->Put(described, u"0x704879e1"), ozu::sOk);
    record.base.ProdInstYear = 2025;
    ASSERT_EQ(collector->Put(described, u"0x704879e1"), ozu::sOk);
    // Whole seconds taken before the submissions, a lower bound for their times; a submission
    // within the same second gives an equal value, hence the GE below.
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(submitter->Submit(u"0x704879e1"), ozu::sOk);
    EXPECT_EQ(submitter->Submit(u"0x704879e1"), ozu::sOk);

    std::ifstream file(m_folder + "/statistics.bin", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ixa::stat::ProductComponentsInfo read;
    const ozu::anydescrptr_t into{&read, described.meta};
    const auto serializer = Get<ozu::IBinarySerializer>();
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
    // The whole file must read as one record. The year 2025 below then shows that the second Put
    // replaced the first.
    ASSERT_EQ(serializer->Deserialize({first, first + bytes.size()}, into, nullptr, 0), ozu::sOk);
    EXPECT_EQ(read.base.ProdInstYear, 2025);
    EXPECT_EQ(read.base.ProdLocalization, 453);
    EXPECT_TRUE(read.base.UseIxa);
    ASSERT_EQ(read.base.MachineId.size(), 1u);
    EXPECT_EQ(read.base.MachineId[0], 0x5A);
    ASSERT_EQ(read.componentsInfo.size(), 1u);
    EXPECT_EQ(read.componentsInfo[0].componentName, "GUI");
    EXPECT_EQ(read.componentsInfo[0].status, 5u);

    std::ifstream submissions(m_folder + "/submissions.txt");
    int count = 0;
    // A line holds the time and the id, separated by blanks. Two calls to Submit for one stored
    // record must leave two lines, so submissions are added and not overwritten.
    for (std::string line; std::getline(submissions, line); ++count) {
        std::istringstream fields(line);
        std::time_t when = 0;
        std::string id;
        fields >> when >> id;
        EXPECT_GE(when, before);
        EXPECT_EQ(id, "0x704879e1");
    }
    EXPECT_EQ(count, 2);
    // Clearing removes the file itself and does not leave an empty one behind.
    EXPECT_EQ(collector->Clear(u"0x704879e1"), ozu::sOk);
    EXPECT_FALSE(fs::exists(m_folder + "/statistics.bin"));
}

}  // namespace
}  // namespace platform
