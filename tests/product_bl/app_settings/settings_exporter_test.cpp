#include "product_bl/app_settings/settings_exporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "localization/translator.h"
#include "ozu/text/convert.h"
#include "platform/policy/policy_store.h"
#include "product_bl/settings_import/settings_import.h"
#include "tests/product_bl/app_settings/valid_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel {
namespace {

using settings::SettingsChangeList;

SettingsChangeList Change(ozu::types::serid_t id,
                          std::initializer_list<std::pair<const char*, std::string>> entries) {
    SettingsChangeList list;
    list.serId = id;
    for (const auto& [name, value] : entries) {
        list.changes.push_back({ozu::types::string8_t(name), ozu::types::string8_t(value.c_str())});
    }
    return list;
}

constexpr auto kApp = ozu::meta::Described<settings::AppSettings>::kId;
constexpr auto kNet = ozu::meta::Described<settings::NetSettings>::kId;
constexpr auto kContainers = ozu::meta::Described<settings::ContainerSettings>::kId;
const AppSettingsInitiator kUser{types::Initiator::User, UserInfo{1000, u"alice"}, false};

// One installation: the handler over a scratch folder, the platform's settings components and the
// policy provider of an unmanaged machine.
class SettingsExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/settings_export_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_paths = Paths("appSettings.xml");
        ASSERT_EQ(testing::WriteValidAppSettings(m_dir, m_paths.appSettings), ozu::sOk);

        platform::RootLocator& root = m_services.Root();
        ozu::objptr_t<platform::PolicyStore> policy;
        ASSERT_EQ(platform::CreatePolicyStore(m_services.Locator(), m_dir + "/policy.ini", policy.Ref()),
                  ozu::sOk);
        ASSERT_EQ(
            root.Register(ozu::IidOf<IPolicyProvider>(), 0, static_cast<IPolicyProvider*>(policy.get())),
            ozu::sOk);
        ASSERT_EQ(testing::RegisterSettingsKeepers(root, m_dir), ozu::sOk);
        ASSERT_EQ(CreateAppSettingsHandler(m_services.Locator(), m_paths, m_handler.Ref()), ozu::sOk);
    }
    void TearDown() override {
        m_handler.reset();
        std::filesystem::remove_all(m_dir);
    }

    AppSettingsPaths Paths(const std::string& appSettings) const {
        AppSettingsPaths paths;
        paths.appSettings = m_dir + "/" + appSettings;
        paths.ixaAcceptance = m_dir + "/UseIXA.agreed";
        paths.exportedSettings = m_dir + "/exported_settings.ini";
        return paths;
    }
    // Application, network and container settings in one change each.
    void Set(const std::string& maxEvents, const std::string& port, const std::string& docker) {
        ValidationMessages messages;
        ASSERT_EQ(m_handler->SetAppSettings(Change(kApp, {{"MaxEventsNumber", maxEvents},
                                                          {"UseProxy", "Yes"},
                                                          {"ProxyServer", "http://bob:s3cret@proxy:3128"}}),
                                            messages, kUser),
                  ozu::sOk)
            << tr(messages);
        ASSERT_EQ(m_handler->SetNetSettings(Change(kNet, {{"NetworkPorts.item_0000.Name", "web"},
                                                          {"NetworkPorts.item_0000.Port", port}}),
                                            messages, false, {}),
                  ozu::sOk);
        ASSERT_EQ(m_handler->SetContainerSettings(Change(kContainers, {{"UseDocker", docker}}), messages,
                                                  false, {}),
                  ozu::sOk);
    }
    settings::ExportedSettings Current() const {
        settings::ExportedSettings current;
        EXPECT_EQ(m_handler->GetExportedSettings(current), ozu::sOk);
        return current;
    }

    testing::SettingsServices m_services;
    std::string m_dir;
    AppSettingsPaths m_paths;
    ozu::objptr_t<AppSettingsHandler> m_handler;
};

TEST_F(SettingsExportTest, ImportOfTheExportBringsEverySettingBack) {
    Set("1000", "80", "Yes");
    ozu::objptr_t<SettingsExporter> exporter(new ozu::Object<SettingsExporter, ozu::SimpleObjectFactory>(
                                                 m_services.Locator(), *m_handler, m_paths.exportedSettings),
                                             false);
    ASSERT_EQ(exporter->OnMessageReceive(Event(types::EventName::ApplicationSettingsChanged,
                                               types::DangerLevel::Informational, types::Initiator::User)),
              ozu::sOk);
    const settings::ExportedSettings exported = Current();
    std::stringstream text;
    text << std::ifstream(m_paths.exportedSettings).rdbuf();
    // The next version needs the credentials themselves, not their mask.
    EXPECT_NE(text.str().find("ProxyServer=http://bob:s3cret@proxy:3128\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[NetSettings.NetworkPorts.item_0000]\n"), std::string::npos) << text.str();

    Set("2000", "8080", "No");
    SettingsImport import;
    ASSERT_EQ(import.Load(m_services.Locator(), m_paths.exportedSettings), ozu::sOk);
    ValidationMessages messages;
    EXPECT_EQ(import.ImportInitial(*m_handler, messages), ozu::sOk) << tr(messages);
    EXPECT_EQ(Current().appSettings.maxEventsNumber, 1000u);
    EXPECT_EQ(Current().netSettings.networkPorts[0].port, 8080u);  // the final round's part
    EXPECT_EQ(import.ImportFinal(*m_handler, *m_handler, messages), ozu::sOk) << tr(messages);
    const settings::ExportedSettings imported = Current();
    EXPECT_EQ(settings_xml::ToXml(imported.appSettings), settings_xml::ToXml(exported.appSettings));
    EXPECT_EQ(settings_xml::ToXml(imported.containerSettings),
              settings_xml::ToXml(exported.containerSettings));
    EXPECT_EQ(settings_xml::ToXml(imported.netSettings), settings_xml::ToXml(exported.netSettings));
}

// A first start has no appSettings.xml: its defaults must take a user's change as they are.
TEST_F(SettingsExportTest, DefaultsOfAFirstStartTakeAUsersChange) {
    ozu::objptr_t<AppSettingsHandler> fresh;
    const AppSettingsPaths paths = Paths("fresh/appSettings.xml");
    std::filesystem::create_directory(m_dir + "/fresh");
    ASSERT_EQ(CreateAppSettingsHandler(m_services.Locator(), paths, fresh.Ref()), ozu::sOk);
    ValidationMessages messages;
    EXPECT_EQ(fresh->SetAppSettings(Change(kApp, {{"TraceFolder", m_dir}, {"MaxEventsNumber", "1000"}}),
                                    messages, kUser),
              ozu::sOk)
        << tr(messages);
    settings::AppSettings stored;
    ASSERT_EQ(settings_xml::ReadXmlFile(paths.appSettings, stored), ozu::sOk);
    EXPECT_EQ(stored.maxEventsNumber, 1000u);
    EXPECT_EQ(stored.blockFilesGreaterMaxFileNamePath, 4096u);
}

}  // namespace
}  // namespace qel
