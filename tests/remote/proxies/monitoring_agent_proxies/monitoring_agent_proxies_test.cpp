#include <gtest/gtest.h>

#include "remote/proxies/monitoring_agent_proxies/mdr_blob_manager_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/monitoring_task_info_provider_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/on_demand_task_info_provider_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/product_settings_provider_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/service_info_provider_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;
namespace info = mdr::agent::product_info;

PROXY_TEST_FAKE(FakeServiceInfo, info::IServiceInfoProvider, QEL_SERVICE_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeBlobManager, qel::IMdrBlobManager, QEL_MDR_BLOB_MANAGER_METHODS);
PROXY_TEST_FAKE(FakeMonitoringTasks, info::IMonitoringTaskInfoProvider,
                QEL_MONITORING_TASK_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeOnDemandTasks, info::IOnDemandTaskInfoProvider, QEL_ON_DEMAND_TASK_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeProductSettings, info::IProductSettingsProvider, QEL_PRODUCT_SETTINGS_PROVIDER_METHODS);

constexpr char kAdmin[] = "AdminAccess()";
constexpr char kNames[] =
    "ozu::types::vector_t<ozu::types::basic_string_t<char16_t, ozu::char_traits<char16_t>, "
    "ozu::abi_v1_allocator> >&)";
constexpr char kServiceSource[] = "remote/proxies/monitoring_agent_proxies/service_info_provider_proxy.h";
constexpr char kBlobSource[] = "remote/proxies/monitoring_agent_proxies/mdr_blob_manager_proxy.h";
constexpr char kMonitoringSource[] =
    "remote/proxies/monitoring_agent_proxies/monitoring_task_info_provider_proxy.h";
constexpr char kOnDemandSource[] =
    "remote/proxies/monitoring_agent_proxies/on_demand_task_info_provider_proxy.h";
constexpr char kSettingsSource[] =
    "remote/proxies/monitoring_agent_proxies/product_settings_provider_proxy.h";

// The signature of a method whose last parameter is the list of names it fills.
std::string Names(const char* method, const char* parametersBefore = "") {
    return std::string(method) + "(" + parametersBefore + kNames;
}

TEST(MonitoringAgentProxies, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kService[] = {
        {"GetServiceSettings(uint32_t, const FieldFilter&, ozu::types::string8_t&)", kAdmin}};
    ExpectRoleMatrix<ServiceInfoProviderProxy, FakeServiceInfo>(kService, kServiceSource);

    constexpr ExpectedMethod kBlob[] = {
        {"InstallBlob(const const_blob_range_t&, const qel::InitiatorInfo&)", kAdmin},
        {"UninstallBlob(const qel::InitiatorInfo&)", kAdmin},
    };
    ExpectRoleMatrix<MdrBlobManagerProxy, FakeBlobManager>(kBlob, kBlobSource);

    const std::string monitoringNames = Names("GetMonitoringTaskNames");
    const ExpectedMethod monitoring[] = {
        {monitoringNames.c_str(), kAdmin},
        {"GetMonitoringTaskInfo(const string16_t&, const FieldFilter&, ozu::types::string8_t&)", kAdmin},
    };
    ExpectRoleMatrix<MonitoringTaskInfoProviderProxy, FakeMonitoringTasks>(monitoring, kMonitoringSource);

    const std::string types = Names("GetOnDemandTaskTypes");
    const std::string names = Names("GetOnDemandTaskNames", "const string16_t&, ");
    const ExpectedMethod onDemand[] = {
        {types.c_str(), kAdmin},
        {names.c_str(), kAdmin},
        {"GetOnDemandTaskInfo(const string16_t&, const FieldFilter&, ozu::types::string8_t&)", kAdmin},
    };
    ExpectRoleMatrix<OnDemandTaskInfoProviderProxy, FakeOnDemandTasks>(onDemand, kOnDemandSource);

    const std::string groups = Names("GetProductSettingsGroupNames");
    const ExpectedMethod settings[] = {
        {"IsProductUnderPolicy()", kAdmin},
        {groups.c_str(), kAdmin},
        {"GetProductSettingsGroup(const string16_t&, const FieldFilter&, ozu::types::string8_t&)", kAdmin},
    };
    ExpectRoleMatrix<ProductSettingsProviderProxy, FakeProductSettings>(settings, kSettingsSource);
}

TEST(MonitoringAgentProxies, AnUnregisteredComponentGivesTheLocatorsCodeAndIsAskedForAgain) {
    ExpectMissingComponent<ServiceInfoProviderProxy>(kServiceSource, "IServiceInfoProvider");
    ExpectMissingComponent<MdrBlobManagerProxy>(kBlobSource, "IMdrBlobManager");
    ExpectMissingComponent<MonitoringTaskInfoProviderProxy>(kMonitoringSource, "IMonitoringTaskInfoProvider");
    ExpectMissingComponent<OnDemandTaskInfoProviderProxy>(kOnDemandSource, "IOnDemandTaskInfoProvider");
    ExpectMissingComponent<ProductSettingsProviderProxy>(kSettingsSource, "IProductSettingsProvider");
}

// What the blob manager was handed as the initiator, read during the call.
struct SeenInitiator {
    qel::types::Initiator::Type kind{};
    bool hasUser = false;
    std::uint32_t uid = 0;
    ozu::types::string16_t name;
};

TEST(MdrBlobManagerProxy, TheInitiatorIsTheConnectionsUserWhateverTheCallerNames) {
    ComponentLocator locator;
    FakeBlobManager manager;
    std::vector<SeenInitiator> seen;
    std::vector<const void*> blobs;
    manager.onCall = [&](const RecordedCall& call) {
        if (call.method == "InstallBlob") {
            blobs.push_back(call.arguments[0]);
        }
        const auto& initiator = *static_cast<const qel::InitiatorInfo*>(call.arguments.back());
        seen.push_back({initiator.initiator, initiator.user.has_value(),
                        initiator.user ? initiator.user->uid : 0,
                        initiator.user ? initiator.user->name : ozu::types::string16_t()});
        return ozu::sOk;
    };
    locator.Offer<qel::IMdrBlobManager>(&manager);
    Connection<MdrBlobManagerProxy> connection(locator, CredentialOf(qel::Role::Admin, 1234, u"carol"));

    const std::uint8_t bytes[] = {1, 2, 3};
    const ozu::types::const_blob_range_t blob(bytes, bytes + sizeof bytes);
    const qel::InitiatorInfo securityCenter{qel::types::Initiator::SecurityCenter, qel::UserInfo{0, u"root"}};
    EXPECT_EQ(connection.proxy->InstallBlob(blob, securityCenter), ozu::sOk);
    const qel::InitiatorInfo nobody{qel::types::Initiator::Scheduler, {}};
    EXPECT_EQ(connection.proxy->UninstallBlob(nobody), ozu::sOk);

    EXPECT_EQ(blobs, std::vector<const void*>{&blob});
    ASSERT_EQ(seen.size(), 2u);
    for (const SeenInitiator& initiator : seen) {
        EXPECT_EQ(initiator.kind, qel::types::Initiator::User);
        EXPECT_TRUE(initiator.hasUser);
        EXPECT_EQ(initiator.uid, 1234u);
        EXPECT_EQ(initiator.name, u"carol");
    }
    EXPECT_EQ(connection.record.cred->uid, 1234u) << "the record is not changed";
}

TEST(MonitoringAgentProxies, ArgumentsResultsAndOutParametersPassAsTheComponentLeftThem) {
    ComponentLocator locator;
    FakeServiceInfo service;
    FakeProductSettings settings;
    service.onCall = [](const RecordedCall& call) {
        *const_cast<ozu::types::string8_t*>(static_cast<const ozu::types::string8_t*>(call.arguments[2])) =
            "partial";
        return ozu::eFail;
    };
    settings.answer = ozu::sFalse;
    locator.Offer<info::IServiceInfoProvider>(&service).Offer<info::IProductSettingsProvider>(&settings);
    Connection<ServiceInfoProviderProxy> serviceConnection(locator, CredentialOf(qel::Role::Admin));
    Connection<ProductSettingsProviderProxy> settingsConnection(locator, CredentialOf(qel::Role::Admin));

    const info::FieldFilter filter;
    ozu::types::string8_t text;
    EXPECT_EQ(serviceConnection.proxy->GetServiceSettings(7, filter, text), ozu::eFail);
    EXPECT_EQ(text, "partial");
    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments[1], &filter);
    EXPECT_EQ(calls[0].arguments[2], &text);

    EXPECT_EQ(settingsConnection.proxy->IsProductUnderPolicy(), ozu::sFalse);
    EXPECT_EQ(locator.Fetches<info::IMonitoringTaskInfoProvider>(), 0);
    EXPECT_EQ(locator.Fetches<info::IOnDemandTaskInfoProvider>(), 0);
}

}  // namespace
