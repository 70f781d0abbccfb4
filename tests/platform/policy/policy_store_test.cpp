#include "platform/policy/policy_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/types/result_codes.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace platform {
namespace {

using qel::settings::SettingsChangeList;
namespace fs = std::filesystem;

constexpr auto kApp = ozu::meta::Described<qel::settings::AppSettings>::kId;
constexpr auto kContainers = ozu::meta::Described<qel::settings::ContainerSettings>::kId;

// A store over a policy file in a scratch folder, which a test may place before it is made.
class PolicyStoreTest : public ::testing::Test {
protected:
    PolicyStoreTest() {
        char pattern[] = "/tmp/policy_store_XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_path = m_dir + "/policy.ini";
        EXPECT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(services.Locator()), ozu::sOk);
    }
    ~PolicyStoreTest() override { fs::remove_all(m_dir); }

    void Place(const std::string& text) { std::ofstream(m_path) << text; }
    std::string Kept() const {
        std::ifstream file(m_path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ozu::objptr_t<PolicyStore> Make() {
        ozu::objptr_t<PolicyStore> store;
        EXPECT_EQ(CreatePolicyStore(services.Locator(), m_path, store.Ref()), ozu::sOk);
        return store;
    }

    static SettingsChangeList Changes(ozu::types::serid_t record, std::vector<const char*> names,
                                      bool replace = false) {
        SettingsChangeList list;
        list.serId = record;
        list.replace = replace;
        for (const char* name : names) {
            list.changes.push_back({name, "1"});
        }
        return list;
    }

    qel::testing::SettingsServices services;
    std::string m_dir;
    std::string m_path;
};

TEST_F(PolicyStoreTest, WithoutAPolicyEverythingIsAllowed) {
    const auto store = Make();
    EXPECT_EQ(store->IsPolicyProvided(), ozu::sFalse);
    EXPECT_EQ(store->GetPolicyStatus(), ozu::sFalse);
    qel::QelPolicy policy;
    EXPECT_EQ(store->GetPolicy(policy), ozu::eNotFound);

    ozu::types::string16_t refused = u"left over";
    EXPECT_EQ(store->CheckChangeList(Changes(kApp, {"UseIXA"}), refused), ozu::sOk);
    EXPECT_TRUE(refused.empty());
    ozu::any_struct_t settings = services.Hold(qel::settings::AppSettings{});
    EXPECT_EQ(store->AdjustSettingsToMatchPolicy(settings), ozu::sOk);

    for (const char16_t* task : {u"1", u"Scan_My_Computer"}) {
        bool started = false;
        bool stopped = false;
        EXPECT_EQ(store->CanTaskBeStarted(task, started), ozu::sOk);
        EXPECT_EQ(store->CanTaskBeStopped(task, stopped), ozu::sOk);
        EXPECT_TRUE(started && stopped);
    }
    bool start = false;
    bool stop = false;
    EXPECT_EQ(store->IsUserManageTasksAllowed(start, stop), ozu::sOk);
    EXPECT_TRUE(start && stop);
    // The syslog list is the product's own either way.
    bool syslog = true;
    EXPECT_EQ(store->IsSyslogEvent(qel::types::EventName::ApplicationStarted, syslog), ozu::eNotFound);
    EXPECT_FALSE(fs::exists(m_path)) << "reading leaves no file behind";
}

TEST_F(PolicyStoreTest, ChangesOfLockedSettingsAreRefusedWithTheirNames) {
    Place(
        "Status=Valid\n[AppSettings]\nUseIXA=No\nExcludedMountPoints.item_0000=/mnt\nTraceLevel=None\n"
        "[ContainerSettings]\nUseDocker=Yes\n");
    const auto store = Make();
    EXPECT_EQ(store->IsPolicyProvided(), ozu::sOk);
    EXPECT_EQ(store->GetPolicyStatus(), ozu::sOk);
    const struct {
        const char* name;
        SettingsChangeList changes;
        const char16_t* refused;  // null: allowed
    } cases[] = {
        {"a locked setting", Changes(kApp, {"UseIXA"}), u"UseIXA"},
        {"two of them", Changes(kApp, {"TraceLevel", "MaxEventsNumber", "UseIXA"}), u"UseIXA, TraceLevel"},
        {"another setting", Changes(kApp, {"MaxEventsNumber", "UseIXAX"}), nullptr},
        {"the same name in another record", Changes(kContainers, {"UseIXA"}), nullptr},
        {"a list that names no record", Changes(0, {"UseDocker"}), u"UseDocker"},
        {"the section holding a locked item", Changes(kApp, {"ExcludedMountPoints"}),
         u"ExcludedMountPoints.item_0000"},
        {"an item of it", Changes(kApp, {"ExcludedMountPoints.item_0000.Path"}),
         u"ExcludedMountPoints.item_0000"},
        {"a file rebuilding the list of a locked item",
         Changes(kApp, {"ExcludedMountPoints.item_0001.Path"}, true), u"ExcludedMountPoints.item_0000"},
        {"a file naming no list", Changes(kApp, {"MaxEventsNumber"}, true), nullptr},
        {"a list rebuilding another record", Changes(kContainers, {"UseCrio"}, true), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ozu::types::string16_t refused;
        if (c.refused == nullptr) {
            EXPECT_EQ(store->CheckChangeList(c.changes, refused), ozu::sOk);
            EXPECT_TRUE(refused.empty());
        } else {
            EXPECT_EQ(store->CheckChangeList(c.changes, refused), qel::eBlockedByPolicy);
            EXPECT_EQ(refused, ozu::types::string16_t(c.refused));
        }
    }
}

TEST_F(PolicyStoreTest, AdjustingGivesTheLockedSettingsThePolicysValues) {
    Place("Status=Valid\n[AppSettings]\nMaxEventsNumber=1234\nUseSyslog=Yes\n");
    const auto store = Make();
    qel::settings::AppSettings app;
    app.traceMaxFileCount = 9;
    ozu::any_struct_t settings = services.Hold(app);
    ASSERT_EQ(store->AdjustSettingsToMatchPolicy(settings), ozu::sOk);
    const auto& adjusted = qel::testing::Held<qel::settings::AppSettings>(settings);
    EXPECT_EQ(adjusted.maxEventsNumber, 1234u);
    EXPECT_TRUE(adjusted.useSyslog);
    EXPECT_EQ(adjusted.traceMaxFileCount, 9u);

    qel::settings::ContainerSettings containers;
    containers.useDocker = true;
    ozu::any_struct_t other = services.Hold(containers);
    ASSERT_EQ(store->AdjustSettingsToMatchPolicy(other), ozu::sOk);
    EXPECT_TRUE(qel::testing::Held<qel::settings::ContainerSettings>(other).useDocker);
}

TEST_F(PolicyStoreTest, AValueTheRecordCannotTakeFailsTheAdjustmentAndLeavesTheSettings) {
    Place("Status=Valid\n[AppSettings]\nMaxEventsNumber=many\n");
    const auto store = Make();
    ozu::any_struct_t settings = services.Hold(qel::settings::AppSettings{});
    EXPECT_TRUE(OZU_FAILED(store->AdjustSettingsToMatchPolicy(settings)));
    EXPECT_EQ(qel::testing::Held<qel::settings::AppSettings>(settings).maxEventsNumber,
              qel::settings::AppSettings{}.maxEventsNumber);
}

TEST_F(PolicyStoreTest, WhatIsSetIsKeptAcrossARestart) {
    {
        const auto store = Make();
        qel::QelPolicy policy;
        policy.settings.push_back({"AppSettings.UseIXA", "No"});
        policy.settings.push_back({"NetSettings.ExcludedDomains.item_0000", "Yes"});
        ASSERT_EQ(store->SetPolicy(policy), ozu::sOk);
        ASSERT_EQ(store->SaveIxaProxySettings({true, u"http://user:secret@proxy:3128"}), ozu::sOk);
        ASSERT_EQ(store->SetInvalidPolicyStatus(), ozu::sOk);
    }
    {
        const auto store = Make();
        EXPECT_EQ(store->GetPolicyStatus(), ozu::eInvalidState);
        EXPECT_EQ(store->IsPolicyProvided(), ozu::sOk) << "an invalid policy still locks its settings";
        qel::QelPolicy policy;
        ASSERT_EQ(store->GetPolicy(policy), ozu::sOk);
        ASSERT_EQ(policy.settings.size(), 2u);
        EXPECT_EQ(policy.settings[1].name, ozu::types::string8_t("NetSettings.ExcludedDomains.item_0000"));
        EXPECT_EQ(policy.settings[1].value, ozu::types::string8_t("Yes"));
        ozu::types::string16_t refused;
        EXPECT_EQ(store->CheckChangeList(Changes(kApp, {"UseIXA"}), refused), qel::eBlockedByPolicy);

        EXPECT_EQ(store->DeletePolicy(), ozu::sOk);
        EXPECT_EQ(store->DeletePolicy(), ozu::sFalse);
        EXPECT_EQ(store->SetInvalidPolicyStatus(), ozu::eNotFound);
    }
    {
        const auto store = Make();
        EXPECT_EQ(store->IsPolicyProvided(), ozu::sFalse);
        qel::settings::PmxIxaSettings proxy;
        ASSERT_EQ(store->GetIxaProxySettings(proxy), ozu::sOk) << "the proxy settings outlive the policy";
        EXPECT_TRUE(proxy.useProxy);
        EXPECT_EQ(proxy.proxyServer, ozu::types::string16_t(u"http://user:secret@proxy:3128"));
        EXPECT_EQ(store->DeleteIxaProxy(), ozu::sOk);
        EXPECT_EQ(store->DeleteIxaProxy(), ozu::sFalse);
        EXPECT_EQ(store->GetIxaProxySettings(proxy), ozu::eNotFound);
    }
    EXPECT_FALSE(fs::exists(m_path)) << "nothing kept, no file";
}

TEST_F(PolicyStoreTest, APolicyTheFileCannotHoldIsRefusedAndNothingChanges) {
    const auto store = Make();
    const struct {
        const char* name;
        const char* setting;
        const char* value;
    } cases[] = {
        {"a record a policy cannot lock", "Tasks.Scan_My_Computer", "1"},
        {"no setting", "AppSettings.", "1"},
        {"no record", "UseIXA", "No"},
        {"a line break in the value", "AppSettings.UseIXA", "No\nStatus=Invalid"},
        {"a quote in the value", "AppSettings.ProxyServer", "\"x\""},
        {"a blank around the value", "AppSettings.UseIXA", " No"},
        {"a section header for a name", "AppSettings.[NetSettings]", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qel::QelPolicy policy;
        policy.settings.push_back({"AppSettings.UseSyslog", "Yes"});
        policy.settings.push_back({c.setting, c.value});
        EXPECT_EQ(store->SetPolicy(policy), ozu::eInvalidArgument);
        EXPECT_EQ(store->IsPolicyProvided(), ozu::sFalse);
        EXPECT_FALSE(fs::exists(m_path));
    }
    EXPECT_EQ(store->SaveIxaProxySettings({true, u"http://proxy\n:3128"}), ozu::eInvalidArgument);
}

TEST_F(PolicyStoreTest, ADamagedFileIsNeverTakenForNoPolicy) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"a line without a value", "Status=Valid\n[AppSettings]\nUseIXA\n"},
        {"an unknown status", "Status=Maybe\n"},
        {"an unknown record", "Status=Valid\n[Tasks]\nScan=1\n"},
        {"locked settings without a status", "[AppSettings]\nUseIXA=No\n"},
        {"a proxy flag that is no truth value", "[IxaProxy]\nUseProxy=perhaps\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place(c.text);
        ozu::objptr_t<PolicyStore> store;
        EXPECT_EQ(CreatePolicyStore(services.Locator(), m_path, store.Ref()), ozu::eSyntaxError);
        EXPECT_FALSE(store);
    }
}

}  // namespace
}  // namespace platform
