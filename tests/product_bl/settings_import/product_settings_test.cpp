#include "product_bl/settings_import/product_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/policy/policy_store.h"
#include "product_bl/app_settings/app_settings_handler.h"
#include "product_bl/app_settings/settings_exporter.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/tools/settings_xml/settings_xml.h"
#include "qel_common/types/result_codes.h"
#include "tests/product_bl/app_settings/valid_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel {
namespace {

using qel::ValidationMessages;
using qel::settings::SettingsChangeList;
namespace fs = std::filesystem;

const ozu::optional_t<bool> kNotAccepted(false);

// One installation over a scratch folder: the service's settings handler with the platform's settings
// keepers and policy, its settings exporter, and the product settings over them.
class ProductSettingsTest : public ::testing::Test {
protected:
    ProductSettingsTest() {
        char pattern[] = "/tmp/product_settings_XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_paths.appSettings = m_dir + "/appSettings.xml";
        m_paths.ixaAcceptance = m_dir + "/UseIXA.agreed";
        m_paths.exportedSettings = m_dir + "/exported_settings.ini";
    }
    ~ProductSettingsTest() override {
        m_handler.reset();
        fs::remove_all(m_dir);
    }

    // The policy file is read once, so a test places it first.
    void Start(const std::string& policy = {}) {
        if (!policy.empty()) {
            std::ofstream(m_dir + "/policy.ini") << policy;
        }
        platform::RootLocator& root = m_services.Root();
        ASSERT_EQ(qel::testing::WriteValidAppSettings(m_dir, m_paths.appSettings), ozu::sOk);
        ASSERT_EQ(qel::testing::RegisterSettingsKeepers(root, m_dir), ozu::sOk);
        ozu::objptr_t<platform::PolicyStore> store;
        ASSERT_EQ(platform::CreatePolicyStore(m_services.Locator(), m_dir + "/policy.ini", store.Ref()),
                  ozu::sOk);
        ASSERT_EQ(root.Register(ozu::IidOf<qel::IPolicyProvider>(), 0,
                                static_cast<qel::IPolicyProvider*>(store.get())),
                  ozu::sOk);
        ASSERT_EQ(qel::CreateAppSettingsHandler(m_services.Locator(), m_paths, m_handler.Ref()), ozu::sOk);
        for (const ozu::iid_t iid :
             {ozu::IidOf<qel::IAppSettingsHandler>(), ozu::IidOf<qel::INetSettingsHandler>(),
              ozu::IidOf<qel::IContainerSettingsHandler>()}) {
            void* view = nullptr;
            ASSERT_EQ(m_handler->QueryInterface(iid, &view), ozu::sOk);
            ASSERT_EQ(root.Register(iid, 0, static_cast<ozu::IObject*>(view)), ozu::sOk);
            static_cast<ozu::IObject*>(view)->Release();
        }
        ASSERT_EQ(CreateProductSettings(m_services.Locator(), m_product.Ref()), ozu::sOk);
    }

    // The settings as the exporter writes them, read back as the control tool reads a settings file.
    SettingsChangeList Export() {
        ozu::objptr_t<qel::SettingsExporter> exporter(
            new ozu::Object<qel::SettingsExporter, ozu::SimpleObjectFactory>(m_services.Locator(), *m_handler,
                                                                             m_paths.exportedSettings),
            false);
        EXPECT_EQ(exporter->Export(), ozu::sOk);
        SettingsChangeList list;
        EXPECT_EQ(qel::tools::LoadChangeList(m_services.Locator(), m_paths.exportedSettings.c_str(), list),
                  ozu::sOk);
        return list;
    }

    void Change(std::initializer_list<std::pair<const char*, const char*>> app, const char* docker) {
        SettingsChangeList list;
        list.serId = ozu::meta::Described<qel::settings::AppSettings>::kId;
        for (const auto& [name, value] : app) {
            list.changes.push_back({name, value});
        }
        ValidationMessages messages;
        ASSERT_EQ(m_handler->SetAppSettings(list, messages, {qel::types::Initiator::User, {}, false}),
                  ozu::sOk);
        SettingsChangeList containers;
        containers.serId = ozu::meta::Described<qel::settings::ContainerSettings>::kId;
        containers.changes.push_back({"UseDocker", docker});
        ASSERT_EQ(m_handler->SetContainerSettings(containers, messages, true, {}), ozu::sOk);
    }

    qel::settings::ExportedSettings Current() const {
        qel::settings::ExportedSettings current;
        EXPECT_EQ(m_handler->GetExportedSettings(current), ozu::sOk);
        return current;
    }
    std::string CurrentXml() const {
        const qel::settings::ExportedSettings current = Current();
        return qel::settings_xml::ToXml(current.appSettings) +
               qel::settings_xml::ToXml(current.containerSettings) +
               qel::settings_xml::ToXml(current.netSettings);
    }

    qel::testing::SettingsServices m_services;
    std::string m_dir;
    qel::AppSettingsPaths m_paths;
    ozu::objptr_t<qel::AppSettingsHandler> m_handler;
    ozu::objptr_t<qel::IProductSettings> m_product;
};

TEST_F(ProductSettingsTest, AnExportOfTheServiceBringsTheSettingsBack) {
    Start();
    Change(
        {{"MaxEventsNumber", "1000"}, {"UseProxy", "Yes"}, {"ProxyServer", "http://bob:s3cret@proxy:3128"}},
        "Yes");
    const SettingsChangeList exported = Export();
    const std::string before = CurrentXml();
    Change({{"MaxEventsNumber", "2000"}, {"ProxyServer", "http://proxy:8080"}}, "No");

    ValidationMessages messages;
    EXPECT_EQ(m_product->ImportSettings(exported, kNotAccepted, messages), ozu::sOk);
    EXPECT_EQ(CurrentXml(), before);
}

// A list that does not apply, of a newer version or touching what the policy locks changes nothing,
// though its other parts would apply.
TEST_F(ProductSettingsTest, ARefusedImportChangesNoSetting) {
    Start("Status=Valid\n[ContainerSettings]\nUseCrio=No\n");
    const struct {
        const char* name;
        const char* version;
        const char* lines;
        result_t result;
        qel::Msg message;
    } cases[] = {
        {"a value the record cannot take", "", "[ContainerSettings]\nUseDocker=maybe\n", ozu::eOutOfRange,
         qel::Msg::InvalidValue1Settings2},
        {"a setting the record does not have", "", "[NetSettings]\nNoSuchSetting=1\n", ozu::eOutOfRange,
         qel::Msg::UnsupportedSetting1},
        {"a section of no record", "", "[Tasks]\nScan_My_Computer=1\n", ozu::eOutOfRange, qel::Msg{}},
        {"a newer version", "Version=99.0.0.0\n", "", ozu::eInvalidVersion, qel::Msg{}},
        {"a locked setting", "", "[ContainerSettings]\nUseCrio=Yes\n", qel::eBlockedByPolicy,
         qel::Msg::SetSettingsBlockedByPolicy1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir + "/import.ini";
        std::ofstream(file) << c.version << "[AppSettings]\nMaxEventsNumber=4321\n" << c.lines;
        SettingsChangeList list;
        ASSERT_EQ(qel::tools::LoadChangeList(m_services.Locator(), file.c_str(), list), ozu::sOk);
        const std::string before = CurrentXml();
        ValidationMessages messages;
        EXPECT_EQ(m_product->ImportSettings(list, kNotAccepted, messages), c.result);
        EXPECT_EQ(CurrentXml(), before);
        if (c.message != qel::Msg{}) {
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back().id, c.message);
        }
    }
}

TEST_F(ProductSettingsTest, TheCloudNetworkIsSwitchedOnOnlyWithTheStatementAccepted) {
    Start();
    const std::string file = m_dir + "/import.ini";
    std::ofstream(file) << "[AppSettings]\nUseIXA=Basic\nMaxEventsNumber=4321\n";
    SettingsChangeList list;
    ASSERT_EQ(qel::tools::LoadChangeList(m_services.Locator(), file.c_str(), list), ozu::sOk);

    for (const ozu::optional_t<bool>& answer : {ozu::optional_t<bool>(), kNotAccepted}) {
        ValidationMessages messages;
        EXPECT_EQ(m_product->ImportSettings(list, answer, messages), qel::eImportedWithWarnings);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].id, qel::Msg::IXAUANotAccepted);
        EXPECT_EQ(Current().appSettings.useIXA, qel::types::IxaUsage::No);
        EXPECT_EQ(Current().appSettings.maxEventsNumber, 4321u) << "the rest is imported";
    }
    ValidationMessages messages;
    EXPECT_EQ(m_product->ImportSettings(list, ozu::optional_t<bool>(true), messages), ozu::sOk);
    EXPECT_EQ(Current().appSettings.useIXA, qel::types::IxaUsage::Basic);
}

TEST_F(ProductSettingsTest, AnEmptyListIsNothingToImportAndMissingHandlersFailIt) {
    Start();
    ValidationMessages messages;
    EXPECT_EQ(m_product->ImportSettings({}, kNotAccepted, messages), ozu::sFalse);

    qel::testing::SettingsServices bare;
    ozu::objptr_t<qel::IProductSettings> alone;
    ASSERT_EQ(CreateProductSettings(bare.Locator(), alone.Ref()), ozu::sOk);
    SettingsChangeList list;
    list.changes.push_back({"AppSettings.MaxEventsNumber", "1"});
    EXPECT_EQ(alone->ImportSettings(list, kNotAccepted, messages), ozu::eNoInterface);
}

}  // namespace
}  // namespace qel
