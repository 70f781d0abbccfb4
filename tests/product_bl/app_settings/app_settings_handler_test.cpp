#include "product_bl/app_settings/app_settings_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "ozu/text/convert.h"
#include "product_bl/app_settings/exported_settings.h"
#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/platform_services/platform_services.h"
#include "qel_common/tools/settings_xml/settings_xml.h"
#include "tests/product_bl/app_settings/valid_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel {
namespace {

using settings::AppSettings;
using settings::SettingsChangeList;

constexpr result_t kBlockedByPolicy = static_cast<result_t>(0xAD280003);

// Answers every check with the configured result and counts the questions.
class FakePolicy : public ozu::object::Ifaces<IPolicyProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t CanTaskBeStarted(const TaskName&, bool&) const override { return ozu::eNotImplemented; }
    result_t CanTaskBeStopped(const TaskName&, bool&) const override { return ozu::eNotImplemented; }
    result_t CheckChangeList(const SettingsChangeList&, ozu::types::string16_t& text) const override {
        ++checks;
        if (OZU_FAILED(checkResult)) {
            text = u"MaxEventsNumber";
        }
        return checkResult;
    }
    result_t AdjustSettingsToMatchPolicy(ozu::any_struct_t&) const override { return ozu::sOk; }
    result_t IsSyslogEvent(types::EventName::Type, bool&) const override { return ozu::eNotImplemented; }
    result_t IsUserManageTasksAllowed(bool&, bool&) const override { return ozu::eNotImplemented; }

    result_t checkResult = ozu::sOk;
    mutable int checks = 0;
};

class RecordingPublisher : public ozu::object::Ifaces<INonRemoteEventPublisher> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Publish(Event&& event) override {
        events.push_back(std::move(event));
        if (onPublish) {
            onPublish();
        }
        return ozu::sOk;
    }
    std::vector<Event> events;
    // Runs on the publishing thread, as a subscriber without an event queue between would.
    std::function<void()> onPublish;
};

class FakeKernelInterceptor : public ozu::object::Ifaces<IKernelInterceptor> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t SetMaxPathSize(uint32_t size) override {
        sizes.push_back(size);
        return result;
    }
    std::vector<uint32_t> sizes;
    result_t result = ozu::sOk;
};

// The statement accepted, its statistics not.
class FakeAgreements : public ozu::object::Ifaces<licensing::agreements::IAgreementsManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t GetAllAcceptanceFacts(
        ozu::types::vector_t<licensing::agreements::AcceptanceFact>& facts) override {
        facts.push_back({ozu::types::string8_t("IXARequests"), 1});
        facts.push_back({ozu::types::string8_t("IXAStatistics"), 0});
        return ozu::sOk;
    }
};

template <class T>
ozu::objptr_t<T> Make() {
    return ozu::objptr_t<T>(new ozu::Object<T, ozu::SimpleObjectFactory>(), false);
}

SettingsChangeList Change(std::vector<std::pair<const char*, const char*>> entries) {
    SettingsChangeList list;
    list.serId = ozu::meta::Described<AppSettings>::kId;
    for (const auto& [name, value] : entries) {
        list.changes.push_back({ozu::types::string8_t(name), ozu::types::string8_t(value)});
    }
    return list;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const AppSettingsInitiator kUser{types::Initiator::User, UserInfo{1000, u"alice"}, false};
const AppSettingsInitiator kSecurityCenter{types::Initiator::SecurityCenter, {}, false};

class AppSettingsHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/app_settings_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_paths.appSettings = m_dir + "/appSettings.xml";
        m_paths.ixaAcceptance = m_dir + "/UseIXA.agreed";

        ASSERT_EQ(testing::WriteValidAppSettings(m_dir, m_paths.appSettings), ozu::sOk);

        platform::RootLocator& root = m_services.Root();
        ASSERT_EQ(root.Register(ozu::IidOf<IPolicyProvider>(), 0, m_policy.get()), ozu::sOk);
        ASSERT_EQ(root.Register(ozu::IidOf<INonRemoteEventPublisher>(), 0, m_publisher.get()), ozu::sOk);
        ASSERT_EQ(testing::RegisterSettingsKeepers(root, m_dir), ozu::sOk);
        ASSERT_EQ(CreateAppSettingsHandler(m_services.Locator(), m_paths, m_handler.Ref()), ozu::sOk);
    }
    void TearDown() override {
        m_handler.reset();
        std::filesystem::remove_all(m_dir);
    }

    AppSettings Current() {
        AppSettings settings;
        EXPECT_EQ(m_handler->GetShadowedAppSettings(settings), ozu::sOk);
        return settings;
    }

    testing::SettingsServices m_services;
    ozu::objptr_t<FakePolicy> m_policy = Make<FakePolicy>();
    ozu::objptr_t<RecordingPublisher> m_publisher = Make<RecordingPublisher>();
    std::string m_dir;
    AppSettingsPaths m_paths;
    ozu::objptr_t<AppSettingsHandler> m_handler;
};

TEST_F(AppSettingsHandlerTest, ASubscriberOnThePublishingThreadReadsTheStoredChange) {
    uint32_t seen = 0;
    m_publisher->onPublish = [&] { seen = Current().maxEventsNumber; };
    ValidationMessages messages;
    ASSERT_EQ(m_handler->SetAppSettings(Change({{"MaxEventsNumber", "1234"}}), messages, kUser), ozu::sOk);
    ASSERT_EQ(m_publisher->events.size(), 1u);
    EXPECT_EQ(seen, 1234u);
}

TEST_F(AppSettingsHandlerTest, ValidChangeIsStoredPublishedOnceAndSurvivesARestart) {
    ValidationMessages messages;
    ASSERT_EQ(m_handler->SetAppSettings(Change({{"MaxEventsNumber", "1000"}, {"UseSyslog", "Yes"}}), messages,
                                        kUser),
              ozu::sOk);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(m_policy->checks, 1);

    ASSERT_EQ(m_publisher->events.size(), 1u);
    const Event& event = m_publisher->events[0];
    EXPECT_EQ(event.type, types::EventName::ApplicationSettingsChanged);
    EXPECT_EQ(event.initiator, types::Initiator::User);
    ASSERT_TRUE(event.user.has_value());
    EXPECT_EQ(event.user->uid, 1000u);

    ozu::objptr_t<AppSettingsHandler> restarted;
    ASSERT_EQ(CreateAppSettingsHandler(m_services.Locator(), m_paths, restarted.Ref()), ozu::sOk);
    AppSettings settings;
    ASSERT_EQ(restarted->GetShadowedAppSettings(settings), ozu::sOk);
    EXPECT_EQ(settings.maxEventsNumber, 1000u);
    EXPECT_TRUE(settings.useSyslog);
}

TEST_F(AppSettingsHandlerTest, SameValuesChangeNothingAndAnnounceNothing) {
    ValidationMessages messages;
    EXPECT_EQ(m_handler->SetAppSettings(Change({{"MaxEventsNumber", "500000"}}), messages, kUser), ozu::sOk);
    EXPECT_TRUE(m_publisher->events.empty());
}

TEST_F(AppSettingsHandlerTest, InvalidChangeIsRefusedWithMessagesAndLeavesTheFile) {
    const struct {
        const char* name;
        const char* value;
        Msg message;
    } cases[] = {
        {"TraceMaxFileCount", "0", Msg::SettingValueIsOutOfRangeInt3},
        {"SambaConfigPath", "relative/smb.conf", Msg::IncorrectSettingsPathShouldBeAbsolute2},
        {"MaxEventsNumber", "many", Msg::InvalidValue1Settings2},
        {"NoSuchSetting", "1", Msg::UnsupportedSetting1},
    };
    const std::string before = FileText(m_paths.appSettings);
    for (const auto& c : cases) {
        ValidationMessages messages;
        EXPECT_EQ(m_handler->SetAppSettings(Change({{c.name, c.value}}), messages, kUser), kSettingsNotValid)
            << c.name;
        ASSERT_FALSE(messages.empty()) << c.name;
        EXPECT_EQ(messages[0].id, c.message) << c.name;
    }
    EXPECT_EQ(FileText(m_paths.appSettings), before);
    EXPECT_TRUE(m_publisher->events.empty());
    EXPECT_EQ(Current().traceMaxFileCount, 5u);
}

TEST_F(AppSettingsHandlerTest, EmptyChangeReturnsOneAndTouchesNothing) {
    const std::string before = FileText(m_paths.appSettings);
    ValidationMessages messages;
    EXPECT_EQ(m_handler->SetAppSettings(Change({}), messages, kUser), ozu::sFalse);

    EXPECT_EQ(m_policy->checks, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FileText(m_paths.appSettings), before);
    bool traced = false;
    for (const auto& line : m_services.Tracer().Lines()) {
        traced |= line.level == ozu::eTraceDebug && line.text.find("Nothing to change") != std::string::npos;
    }
    EXPECT_TRUE(traced);
}

TEST_F(AppSettingsHandlerTest, PolicyRefusesUsersButNotTheSecurityCenter) {
    m_policy->checkResult = kBlockedByPolicy;
    ValidationMessages refused;
    EXPECT_EQ(m_handler->SetAppSettings(Change({{"MaxEventsNumber", "1000"}}), refused, kUser),
              kBlockedByPolicy);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].id, Msg::SetSettingsBlockedByPolicy1);
    EXPECT_EQ(Current().maxEventsNumber, 500000u);

    ValidationMessages messages;
    EXPECT_EQ(m_handler->SetAppSettings(Change({{"MaxEventsNumber", "1000"}}), messages, kSecurityCenter),
              ozu::sOk);
    EXPECT_EQ(m_policy->checks, 1);
    EXPECT_EQ(Current().maxEventsNumber, 1000u);
    ASSERT_EQ(m_publisher->events.size(), 1u);
    EXPECT_EQ(m_publisher->events[0].initiator, types::Initiator::SecurityCenter);
}

TEST_F(AppSettingsHandlerTest, ProxyPasswordNeverLeavesTheHandler) {
    ValidationMessages messages;
    ASSERT_EQ(m_handler->SetAppSettings(Change({{"ProxyServer", "http://bob:s3cret@proxy.local:3128"}}),
                                        messages, kUser),
              ozu::sOk);

    ozu::any_struct_t answer;
    ASSERT_EQ(m_handler->GetAppSettings(answer), ozu::sOk);
    const std::string proxy =
        ozu::text::Utf16ToUtf8<std::string>(testing::Held<AppSettings>(answer).proxyServer);
    EXPECT_EQ(proxy.find("s3cret"), std::string::npos) << proxy;
    EXPECT_NE(proxy.find("***"), std::string::npos) << proxy;
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(Current().proxyServer), proxy);
}

TEST_F(AppSettingsHandlerTest, TheMaskedProxyAddressKeepsTheStoredPassword) {
    ValidationMessages messages;
    ASSERT_EQ(m_handler->SetAppSettings(Change({{"ProxyServer", "http://bob:s3cret@proxy.local:3128"}}),
                                        messages, kUser),
              ozu::sOk);
    const auto stored = [this] {
        settings::ExportedSettings exported;
        EXPECT_EQ(m_handler->GetExportedSettings(exported), ozu::sOk);
        return ozu::text::Utf16ToUtf8<std::string>(exported.appSettings.proxyServer);
    };
    ASSERT_EQ(stored(), "http://bob:s3cret@proxy.local:3128");
    // What the product shows and exports comes back unchanged, as from an import of its own export.
    EXPECT_EQ(m_handler->SetAppSettings(
                  Change({{"ProxyServer", "http://bob:***@proxy.local:3128"}, {"MaxEventsNumber", "1000"}}),
                  messages, kUser),
              ozu::sOk);
    EXPECT_EQ(stored(), "http://bob:s3cret@proxy.local:3128");
    ozu::any_struct_t shown;
    ASSERT_EQ(m_handler->GetAppSettings(shown), ozu::sOk);
    const std::string masked =
        ozu::text::Utf16ToUtf8<std::string>(testing::Held<AppSettings>(shown).proxyServer);
    EXPECT_EQ(m_handler->ImportAppSettings(Change({{"ProxyServer", masked.c_str()}}), kUser, messages),
              ozu::sOk);
    EXPECT_EQ(stored(), "http://bob:s3cret@proxy.local:3128");
    // Another address, or the mask as a new password of its own, is taken as it is.
    ASSERT_EQ(m_handler->SetAppSettings(Change({{"ProxyServer", "http://bob:***@other.local:3128"}}),
                                        messages, kUser),
              ozu::sOk);
    EXPECT_EQ(stored(), "http://bob:***@other.local:3128");
}

TEST_F(AppSettingsHandlerTest, CloudNetworkNeedsTheStatementAccepted) {
    ValidationMessages messages;
    EXPECT_EQ(m_handler->SetAppSettings(Change({{"UseIXA", "Basic"}, {"MaxEventsNumber", "1000"}}), messages,
                                        kUser),
              kIxaStatementNotAccepted);
    EXPECT_EQ(Current().useIXA, types::IxaUsage::No);
    EXPECT_EQ(Current().maxEventsNumber, 1000u);  // the other change still applies
    EXPECT_FALSE(std::filesystem::exists(m_paths.ixaAcceptance));

    AppSettingsInitiator accepted = kUser;
    accepted.statementAccepted = true;
    EXPECT_EQ(m_handler->SetAppSettings(Change({{"UseIXA", "Basic"}}), messages, accepted), ozu::sOk);
    EXPECT_EQ(Current().useIXA, types::IxaUsage::Basic);
    EXPECT_TRUE(std::filesystem::exists(m_paths.ixaAcceptance));
}

TEST_F(AppSettingsHandlerTest, TheCloudNetworkStateIsAnnouncedOnceStored) {
    const auto agreements = Make<FakeAgreements>();
    ASSERT_EQ(m_services.Root().Register(agreements), ozu::sOk);
    types::IxaUsage::Type seen = types::IxaUsage::No;
    m_publisher->onPublish = [&] { seen = Current().useIXA; };
    AppSettingsInitiator accepted = kUser;
    accepted.statementAccepted = true;
    ValidationMessages messages;
    ASSERT_EQ(m_handler->SetAppSettings(Change({{"UseIXA", "Extended"}}), messages, accepted), ozu::sOk);
    ASSERT_EQ(m_publisher->events.size(), 2u);
    EXPECT_EQ(m_publisher->events[0].type, types::EventName::ApplicationSettingsChanged);
    const Event& state = m_publisher->events[1];
    EXPECT_EQ(state.type, types::EventName::IxaStateChanged);
    EXPECT_EQ(state.initiator, types::Initiator::User);
    ASSERT_TRUE(state.user.has_value());
    EXPECT_EQ(state.user->uid, 1000u);
    uint32_t value = 99;
    ASSERT_EQ(state.GetAdditionalData(types::AdditionalName::IxaState, value), ozu::sOk);
    EXPECT_EQ(value, static_cast<uint32_t>(types::IxaState::Extended));
    ASSERT_EQ(state.GetAdditionalData(types::AdditionalName::IxaAcceptance, value), ozu::sOk);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(state.GetAdditionalData(types::AdditionalName::IxaStatisticsAcceptance, value), ozu::sOk);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(seen, types::IxaUsage::Extended);  // read back on the publishing thread, unlocked

    ASSERT_EQ(m_handler->SetAppSettings(Change({{"UseIXA", "No"}}), messages, kSecurityCenter), ozu::sOk);
    ASSERT_EQ(m_publisher->events.size(), 4u);
    ASSERT_EQ(m_publisher->events[3].GetAdditionalData(types::AdditionalName::IxaState, value), ozu::sOk);
    EXPECT_EQ(value, static_cast<uint32_t>(types::IxaState::Off));
    EXPECT_EQ(m_publisher->events[3].initiator, types::Initiator::SecurityCenter);

    // A refused switch announces nothing.
    EXPECT_EQ(m_handler->SetAppSettings(Change({{"UseIXA", "Basic"}}), messages, kUser),
              kIxaStatementNotAccepted);
    EXPECT_EQ(m_publisher->events.size(), 4u);
}

TEST_F(AppSettingsHandlerTest, TheMaximumPathSizeReachesTheKernelInterceptorOrStays) {
    const auto interceptor = Make<FakeKernelInterceptor>();
    ASSERT_EQ(m_services.Root().Register(interceptor), ozu::sOk);
    ValidationMessages messages;
    ASSERT_EQ(
        m_handler->SetAppSettings(Change({{"BlockFilesGreaterMaxFileNamePath", "8192"}}), messages, kUser),
        ozu::sOk);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(interceptor->sizes, std::vector<uint32_t>{8192});
    EXPECT_EQ(Current().blockFilesGreaterMaxFileNamePath, 8192u);

    interceptor->result = ozu::eAccessDenied;
    ASSERT_EQ(m_handler->SetAppSettings(
                  Change({{"BlockFilesGreaterMaxFileNamePath", "16384"}, {"MaxEventsNumber", "1000"}}),
                  messages, kUser),
              ozu::sOk);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, Msg::MaxPathSizeSettingError);
    EXPECT_EQ(Current().blockFilesGreaterMaxFileNamePath, 8192u);
    EXPECT_EQ(Current().maxEventsNumber, 1000u);
    EXPECT_NE(FileText(m_paths.appSettings).find("<BlockFilesGreaterMaxFileNamePath>8192<"),
              std::string::npos);
}

TEST_F(AppSettingsHandlerTest, NetAndContainerSettingsLiveInThePlatformComponents) {
    SettingsChangeList net;
    net.serId = ozu::meta::Described<settings::NetSettings>::kId;
    net.changes.push_back(
        {ozu::types::string8_t("NetworkPorts.item_0000.Name"), ozu::types::string8_t("http")});
    net.changes.push_back(
        {ozu::types::string8_t("NetworkPorts.item_0000.Port"), ozu::types::string8_t("80")});
    ValidationMessages messages;
    ASSERT_EQ(m_handler->SetNetSettings(net, messages, false, UserInfo{1000, u"alice"}), ozu::sOk);

    SettingsChangeList containers;
    containers.serId = ozu::meta::Described<settings::ContainerSettings>::kId;
    containers.changes.push_back({ozu::types::string8_t("UseDocker"), ozu::types::string8_t("Yes")});
    ASSERT_EQ(m_handler->SetContainerSettings(containers, messages, true, {}), ozu::sOk);
    EXPECT_EQ(m_policy->checks, 1);  // the security center's container change is not checked

    ASSERT_EQ(m_publisher->events.size(), 2u);
    EXPECT_EQ(m_publisher->events[0].type, types::EventName::NetworkSettingsChanged);
    EXPECT_EQ(m_publisher->events[1].type, types::EventName::ContainerSettingsChanged);
    EXPECT_EQ(m_publisher->events[1].initiator, types::Initiator::SecurityCenter);

    // Stored by the components: a fresh one reads the change back.
    ozu::objptr_t<ITrafficInterceptorConfig> reread;
    ASSERT_EQ(platform::CreateTrafficInterceptorConfig(reread.Ref(), m_dir + "/netSettings.xml"), ozu::sOk);
    settings::NetSettings stored;
    ASSERT_EQ(reread->Get(stored), ozu::sOk);
    ASSERT_EQ(stored.networkPorts.size(), 1u);
    EXPECT_EQ(stored.networkPorts[0].port, 80u);

    ozu::any_struct_t answer;
    ASSERT_EQ(m_handler->GetContainerSettings(answer), ozu::sOk);
    EXPECT_TRUE(testing::Held<settings::ContainerSettings>(answer).useDocker);
}

}  // namespace
}  // namespace qel
