#include <gtest/gtest.h>

#include "remote/proxies/policy_proxies/policy_manager_proxy.h"
#include "remote/proxies/policy_proxies/policy_provider_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;

PROXY_TEST_FAKE(FakePolicyManager, qel::IPolicyManager, QEL_POLICY_MANAGER_METHODS);
PROXY_TEST_FAKE(FakePolicyProvider, qel::IPolicyProvider, QEL_POLICY_PROVIDER_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr const char* kAnyRole = "AuditorOrUserAccess()";

constexpr char kManagerSource[] = "remote/proxies/policy_proxies/policy_manager_proxy.h";
constexpr char kProviderSource[] = "remote/proxies/policy_proxies/policy_provider_proxy.h";

// Every role reads the policy, but whether one is provided, and its status, only an administrator.
TEST(PolicyManagerProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetPolicy(qel::QelPolicy&) const", kAnyRole},
        {"SetPolicy(const qel::QelPolicy&)", kAdmin},
        {"DeletePolicy()", kAdmin},
        {"SetInvalidPolicyStatus()", kAdmin},
        {"GetPolicyStatus()", kAdmin},
        {"SaveIxaProxySettings(const qel::settings::PmxIxaSettings&)", kAdmin},
        {"GetIxaProxySettings(qel::settings::PmxIxaSettings&) const", kAdmin},
        {"DeleteIxaProxy()", kAdmin},
        {"IsPolicyProvided() const", kAdmin},
    };
    ExpectRoleMatrix<PolicyManagerProxy, FakePolicyManager>(kMethods, kManagerSource);
}

TEST(PolicyProviderProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"CanTaskBeStarted(const TaskName&, bool&) const", kAnyRole},
        {"CanTaskBeStopped(const TaskName&, bool&) const", kAnyRole},
        {"CheckChangeList(const qel::settings::SettingsChangeList&, ozu::types::string16_t&) const", kAdmin},
        {"AdjustSettingsToMatchPolicy(ozu::any_struct_t&) const", kAdmin},
        {"IsSyslogEvent(qel::types::EventName::Type, bool&) const", kAdmin},
        {"IsUserManageTasksAllowed(bool&, bool&) const", kAnyRole},
    };
    ExpectRoleMatrix<PolicyProviderProxy, FakePolicyProvider>(kMethods, kProviderSource);
}

TEST(PolicyProxies, AMissingComponentIsNamedInTheFetchFailure) {
    ExpectMissingComponent<PolicyManagerProxy>(kManagerSource, "IPolicyManager");
    ExpectMissingComponent<PolicyProviderProxy>(kProviderSource, "IPolicyProvider");
}

// The answers are the component's: a status or "provided" code is returned as it came, and a denial is
// the proxy's own 0x80000045, never mistaken for a status.
TEST(PolicyManagerProxy, StatusCodesComeBackAsTheManagerGaveThem) {
    for (const result_t status : {ozu::sOk, ozu::sFalse, ozu::eInvalidState}) {
        ComponentLocator locator;
        FakePolicyManager manager;
        manager.answer = status;
        locator.Offer<qel::IPolicyManager>(&manager);
        Connection<PolicyManagerProxy> admin(locator, CredentialOf(qel::Role::Admin));
        Connection<PolicyManagerProxy> auditor(locator, CredentialOf(qel::Role::Auditor));
        EXPECT_EQ(admin.proxy->GetPolicyStatus(), status);
        EXPECT_EQ(admin.proxy->IsPolicyProvided(), status);
        EXPECT_EQ(auditor.proxy->IsPolicyProvided(), ozu::eAccessDenied);
        qel::QelPolicy policy;
        EXPECT_EQ(auditor.proxy->GetPolicy(policy), status);
        EXPECT_EQ(manager.Calls().size(), 3u);
    }
}

}  // namespace
