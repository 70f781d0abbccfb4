/*
 * Checks the proxies of the threats information provider and the threats manager: administrator
 * access for the listed methods, the failure when the component is absent, and the passing on of
 * pointers, records and collections. Fakes stand behind the proxies, and their handlers look at or
 * fill in the arguments while a call runs. A last test connects as a plain user and expects a
 * refusal that touches neither the record nor the manager.
 */
#include <gtest/gtest.h>

#include <vector>

#include "remote/proxies/threat_proxies/threats_info_provider_proxy.h"
#include "remote/proxies/threat_proxies/threats_manager_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using qel::remote::ThreatsInfoProviderProxy;
using qel::remote::ThreatsManagerProxy;

PROXY_TEST_FAKE(FakeThreatsInfoProvider, qel::IQelThreatsInfoProvider, QEL_THREATS_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeThreatsManager, threats::IManager, QEL_THREATS_MANAGER_METHODS);
PROXY_TEST_FAKE(FakeCollection, threats::ICollection, QEL_THREATS_COLLECTION_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr char kInfoSource[] = "remote/proxies/threat_proxies/threats_info_provider_proxy.h";
constexpr char kManagerSource[] = "remote/proxies/threat_proxies/threats_manager_proxy.h";

TEST(ThreatsInfoProviderProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {{"GetCurrentThreatsInfo(qel::ThreatsInfo&)", kAdmin}};
    ExpectRoleMatrix<ThreatsInfoProviderProxy, FakeThreatsInfoProvider>(kMethods, kInfoSource);
}

TEST(ThreatsManagerProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"VerifyThreats()", kAdmin},
        {"DeleteThreat(threats::ThreatID)", kAdmin},
        {"DiscardThreat(threats::ThreatID)", kAdmin},
        {"GetThreat(threats::ThreatID, threats::ThreatInfo&)", kAdmin},
        {"GetThreatCollection(threats::SessionID, threats::ThreatsFilters::Type, threats::ICollection**)",
         kAdmin},
        {"RestoreObject(threats::ThreatID, const string16_t&, bool)", kAdmin},
        {"UpdateThreat(threats::ThreatInfo&, ozu::IIO*)", kAdmin},
        {"UpdateThreatStatus(threats::ThreatInfo&, bool, threats::ThreatInfo*, threats::ThreatIndex, bool)",
         kAdmin},
        {"Backup(threats::ThreatID, ozu::IIO*)", kAdmin},
    };
    ExpectRoleMatrix<ThreatsManagerProxy, FakeThreatsManager>(kMethods, kManagerSource);
}

TEST(ThreatProxies, AMissingComponentIsNamedInTheFetchFailure) {
    ExpectMissingComponent<ThreatsInfoProviderProxy>(kInfoSource, "IQelThreatsInfoProvider");
    // The manager is expected under its qualified name with the leading colons, the provider above
    // under its bare name.
    ExpectMissingComponent<ThreatsManagerProxy>(kManagerSource, "::threats::IManager");
}

class ThreatsManagerProxyCall : public ::testing::Test {
protected:
    ThreatsManagerProxyCall() { locator.Offer<threats::IManager>(&manager); }

    // Keep the connection after the locator it is built from; members are destroyed in reverse, so
    // it also goes before the fake.
    ComponentLocator locator;
    FakeThreatsManager manager;
    Connection<ThreatsManagerProxy> connection{locator, CredentialOf(qel::Role::Admin)};
};

// The collection reaches the caller as the manager made it, with the one reference the manager gave.
TEST_F(ThreatsManagerProxyCall, TheCollectionComesBackAsTheManagerMadeIt) {
    FakeCollection collection;
    // The failing answer is tried too: the output pointer must reach the caller even with
    // eNotFound.
    for (const result_t answer : {ozu::sOk, ozu::eNotFound}) {
        manager.onCall = [&](const RecordedCall& call) {
            // Each recorded argument is the address of a parameter, so a value is read by one
            // dereference.
            EXPECT_EQ(*static_cast<const threats::SessionID*>(call.arguments[0]), 12u);
            EXPECT_EQ(*static_cast<const threats::ThreatsFilters::Type*>(call.arguments[1]),
                      threats::ThreatsFilters::Active);
            // The parameter is itself a pointer to the caller's pointer; one dereference of its
            // address gives the place to write to.
            auto** out = *static_cast<threats::ICollection** const*>(call.arguments[2]);
            // This is the reference handed to the caller, who releases it below.
            collection.AddRef();
            *out = &collection;
            return answer;
        };
        threats::ICollection* received = nullptr;
        EXPECT_EQ(connection.proxy->GetThreatCollection(12, threats::ThreatsFilters::Active, &received),
                  answer);
        EXPECT_EQ(received, &collection);
        // The count goes from 0 to 1 in the handler and back to 0 here. A proxy that added a
        // reference would leave 1. Ending at 0 also lets the second round start like the first.
        EXPECT_EQ(collection.Release(), 0u) << "the proxy took or gave up a reference";
    }
}

TEST_F(ThreatsManagerProxyCall, ANullPreviousRecordAndAStreamPassOnUntouched) {
    ozu::IIO* const stream = reinterpret_cast<ozu::IIO*>(0x1000);  // never called through
    std::vector<const void*> pointers;
    manager.onCall = [&](const RecordedCall& call) {
        // One handler serves both calls, and the pointer sits in a different place in each: second
        // argument for Backup, third for UpdateThreatStatus.
        if (call.method == "Backup") {
            pointers.push_back(*static_cast<ozu::IIO* const*>(call.arguments[1]));
        } else {
            pointers.push_back(*static_cast<threats::ThreatInfo* const*>(call.arguments[2]));
        }
        return ozu::sOk;
    };
    threats::ThreatInfo info;
    EXPECT_EQ(connection.proxy->UpdateThreatStatus(info, true, nullptr, 3, false), ozu::sOk);
    EXPECT_EQ(connection.proxy->Backup(9, stream), ozu::sOk);
    // The order is that of the calls: the null previous record first, then the stream.
    EXPECT_EQ(pointers, (std::vector<const void*>{nullptr, stream}));
    EXPECT_EQ(manager.Calls()[0].arguments[0], &info);
}

TEST(ThreatsManagerProxy, AUsersGetThreatLeavesTheRecordAsPassed) {
    ComponentLocator locator;
    FakeThreatsManager manager;
    locator.Offer<threats::IManager>(&manager);
    Connection<ThreatsManagerProxy> connection(locator, CredentialOf(qel::Role::User));
    threats::ThreatInfo info;
    // A recognizable value, so that clearing or filling the record would show even though the call
    // is refused.
    info.objectName = u"/tmp/left";
    EXPECT_EQ(connection.proxy->GetThreat(5, info), ozu::eAccessDenied);
    EXPECT_EQ(info.objectName, ozu::types::string16_t(u"/tmp/left"));
    // No fetch at all means that the role is checked before the manager is looked up.
    EXPECT_EQ(locator.Fetches<threats::IManager>(), 0);
}

}  // namespace
