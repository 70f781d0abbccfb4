/*
 * Checks the locator that one remote connection is given. GetService answers a fixed set of
 * interface ids with proxies belonging to that locator, whatever the key, and refuses other ids
 * with an error trace even when the product locator has them. Proxies share the locator's lifetime
 * and lead back to it through QueryInterface, and the role provider reads the locator's access
 * record at the time of a call. A component that the product locator lacks shows up when its proxy
 * is called, not when the proxy is fetched.
 */
#include "remote/user_aware_proxy/user_aware_proxy.h"

#include <gtest/gtest.h>

#include "ozu/trace/recording_tracer.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel::remote {
namespace {

// An interface the product locator gives but the control channel does not serve.
class INonRemoteSettings : public ozu::IObject {
public:
    // The same id stands as a number in the refusal cases below, so the two have to change
    // together.
    OZU_DECLARE_IID(0x345E2EB8);

protected:
    // Protected, so the object cannot be deleted through this interface; the test owns it on its
    // stack.
    ~INonRemoteSettings() = default;
};

class UserAwareProxyTest : public ::testing::Test {
protected:
    UserAwareProxyTest() {
        locator.Offer<ozu::IAllocator>(&allocator);
        locator.Offer<ozu::ITracer>(&tracer);
        EXPECT_EQ(ozu::CreateInstance(&locator, proxy.Ref()), ozu::sOk);
    }

    // Looks for the trace line of the final release. The tracer belongs to the fixture, so this
    // works after the proxy itself is gone. The text has to match the traced signature exactly.
    bool Destroyed() const {
        for (const auto& line : tracer.Lines()) {
            if (line.text == "void qel::remote::UserAwareProxy::FinalRelease()") {
                return true;
            }
        }
        return false;
    }

    // The proxy is declared last and so released first, before the locator, tracer and allocator
    // it was created with.
    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    ozu::objptr_t<UserAwareProxy> proxy;
};

TEST_F(UserAwareProxyTest, LocatorIdsGiveTheLocatorItself) {
    for (const ozu::iid_t iid : {0x00000000u, 0x84B5BC07u}) {
        void* out = nullptr;
        EXPECT_EQ(proxy->GetService(iid, 0, &out), ozu::sOk);
        // A void pointer carries no type, so it is compared with the address of the
        // IServiceLocator base, which can differ from the address of the whole object.
        EXPECT_EQ(out, static_cast<ozu::IServiceLocator*>(proxy.get()));
        // Gives back the reference GetService added; otherwise the proxy would outlive the
        // fixture's tracer and allocator.
        static_cast<ozu::IObject*>(out)->Release();
    }
}

// The key plays no part in the lookup: 0 and 0x71D491DC both give the same provider object.
TEST_F(UserAwareProxyTest, RoleProviderAnswersForAnyKeyAndLeadsBackToTheLocator) {
    ozu::objptr_t<IUserRoleProvider> first;
    ozu::objptr_t<IUserRoleProvider> second;
    ASSERT_EQ(proxy->GetService(0xAA26645F, 0, reinterpret_cast<void**>(first.Ref())), ozu::sOk);
    ASSERT_EQ(proxy->GetService(0xAA26645F, 0x71D491DC, reinterpret_cast<void**>(second.Ref())), ozu::sOk);
    EXPECT_EQ(first, second);

    ozu::objptr_t<ozu::IServiceLocator> back;
    // A client that holds only the provider can get back to its locator, and asking the provider
    // for its own interface gives the same object instead of a new one.
    ASSERT_EQ(ozu::query_interface_cast(first, back.Ref()), ozu::sOk);
    EXPECT_EQ(back.get(), static_cast<ozu::IServiceLocator*>(proxy.get()));
    ozu::objptr_t<IUserRoleProvider> again;
    ASSERT_EQ(ozu::query_interface_cast(first, again.Ref()), ozu::sOk);
    EXPECT_EQ(again, first);
}

TEST_F(UserAwareProxyTest, OtherIdsAreRefusedWithoutAskingTheProductLocator) {
    // The product locator has the settings provider; the connection's locator still refuses it.
    vorn_test::StackObject<INonRemoteSettings> settingsProvider;
    // With this on offer, passing the first case's request on to the product locator would
    // succeed, so the refusal shows that it is not passed on.
    locator.Offer<INonRemoteSettings>(&settingsProvider);
    const struct {
        ozu::iid_t iid;
        std::uint32_t key;
        const char* message;
    } cases[] = {
        {0x345E2EB8, 0, "UserAwareProxy: missing iface iid=0x345e2eb8, serviceKey=0x0"},
        {0xFED8346A, 0x1F, "UserAwareProxy: missing iface iid=0xfed8346a, serviceKey=0x1f"},
        {0x9CCA5603, 0, "UserAwareProxy: missing iface iid=0x9cca5603, serviceKey=0x0"},
    };
    for (const auto& c : cases) {
        // Starts as a non-null value, so the null checked below proves that a refusal writes the
        // pointer.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(proxy->GetService(c.iid, c.key, &out), ozu::eNoInterface);
        EXPECT_EQ(out, nullptr);
        const auto lines = tracer.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().level, ozu::eTraceError);
        // The message follows the result text with no separator. Id and key are printed in
        // lower-case hexadecimal, so key 0x1F appears as 0x1f.
        EXPECT_NE(
            lines.back().text.find("(InternalQueryInterface(iid, service)),(OZU_SUCCEEDED(_result)) failed: "
                                   "result = 0x80000001 (Interface not supported)" +
                                   std::string(c.message)),
            std::string::npos)
            << lines.back().text;
    }
    // QueryInterface refuses silently.
    const std::size_t traced = tracer.Lines().size();
    void* out = nullptr;
    EXPECT_EQ(proxy->QueryInterface(0x345E2EB8, &out), ozu::eNoInterface);
    EXPECT_EQ(tracer.Lines().size(), traced);
}

TEST_F(UserAwareProxyTest, AHeldProxyKeepsTheWholeLocatorAlive) {
    ozu::objptr_t<IUserRoleProvider> provider;
    ASSERT_EQ(proxy->GetService(0xAA26645F, 0, reinterpret_cast<void**>(provider.Ref())), ozu::sOk);
    UserCred cred;
    cred.role = Role::Auditor;
    // The record is filled after the provider was fetched, and the role is still seen below. The
    // provider therefore reads the record when it is called and keeps no earlier copy.
    proxy->GetAccessRecord().cred = cred;
    // Drops the test's own reference. The provider's reference alone now keeps the locator and its
    // record alive.
    proxy.reset();
    EXPECT_FALSE(Destroyed());
    Role::Type role{};
    EXPECT_EQ(provider->GetCurrentUserRole(role), ozu::sOk);
    EXPECT_EQ(role, Role::Auditor);
    // Releasing the provider drops the last reference, and this destroys the locator with its
    // record.
    provider.reset();
    EXPECT_TRUE(Destroyed());
}

// Two locators from the same product locator share neither proxies nor roles, so one connection's
// peer never answers for another's.
TEST_F(UserAwareProxyTest, EachLocatorHasItsOwnRecordAndProxies) {
    ozu::objptr_t<UserAwareProxy> other;
    ASSERT_EQ(ozu::CreateInstance(&locator, other.Ref()), ozu::sOk);
    ozu::objptr_t<IUserRoleProvider> mine;
    ozu::objptr_t<IUserRoleProvider> theirs;
    ASSERT_EQ(proxy->GetService(0xAA26645F, 0, reinterpret_cast<void**>(mine.Ref())), ozu::sOk);
    ASSERT_EQ(other->GetService(0xAA26645F, 0, reinterpret_cast<void**>(theirs.Ref())), ozu::sOk);
    EXPECT_NE(mine, theirs);
    UserCred cred;
    cred.role = Role::User;
    proxy->GetAccessRecord().cred = cred;
    Role::Type role{};
    EXPECT_EQ(mine->GetCurrentUserRole(role), ozu::sOk);
    // A record that was never filled is a refusal, not an empty role returned with success.
    EXPECT_EQ(theirs->GetCurrentUserRole(role), ozu::eAccessDenied) << "the other record was never filled";
}

TEST_F(UserAwareProxyTest, EveryServedIdGivesItsProxyForAnyKey) {
    // Literal ids pin the served set as clients know it: changing an interface's id or dropping it
    // from the locator fails here.
    const ozu::iid_t served[] = {
        0x887632C7,
        0xE343F256,
        0x6E0AB998,
        0x3A110E55,
        0x4B36ADED,
        0x421C5DC6,
        // settings, policy, patches, update state, trace status, product information
        0x9D6CC750,
        0x5CDD5A4E,
        0xBF24CAB7,
        0x5C6FB911,
        0x6E7BAC6C,
        0x64E90A4E,
        0x0935CD7B,
        0x019BFED9,
        0x1975303B,
        0xC0928405,
        0xFA28A818,
        0xBB5DD6AF,
        // cloud-network and network-agent settings, monitoring agent
        0xFB98F16F,
        0x0D008884,
        0xBF14B71F,
        0x9CB6270D,
        0x088605E3,
        0x30DEB12E,
        0x32354CA1,
        0xBC3858D9,
        // The protection components.
        0xD68DAD29,
        0x679B17DC,
        0xF14B93B7,
        0x26F4BFBE,
        0xF6C789EB,
        0xE543E1C4,
        0x5F49FB63,
        0x299DC02F,
        0x5EED84B3,
        0x43575ECB,
        0x4B32CD65,
        0x098BC9C4,
        0xE3D2D102,
        // the task synchronizer, threats, quarantine, backup and scans
        0xFF41F159,
        0x2825556C,
        0xF1BFAFEE,
        0x66135556,
        0x553E8936,
        0x9EBC09FE,
        0x52125C7D,
        0x78F353FB,
        0x273F21B5,
        0xE73704F3,
    };
    for (const ozu::iid_t iid : served) {
        SCOPED_TRACE(iid);
        ozu::objptr_t<ozu::IObject> first;
        ozu::objptr_t<ozu::IObject> second;
        // The interface type differs from id to id, so the pointer is held as IObject, whose
        // methods are enough for the identity checks here.
        ASSERT_EQ(proxy->GetService(iid, 0, reinterpret_cast<void**>(first.Ref())), ozu::sOk);
        ASSERT_EQ(proxy->GetService(iid, 0x1F, reinterpret_cast<void**>(second.Ref())), ozu::sOk);
        // Keys 0 and 0x1F have to give one object, so a proxy exists once for each locator and not
        // once for each key.
        EXPECT_EQ(first, second);
        ozu::objptr_t<ozu::IServiceLocator> back;
        ASSERT_EQ(
            first->QueryInterface(ozu::IidOf<ozu::IServiceLocator>(), reinterpret_cast<void**>(back.Ref())),
            ozu::sOk);
        EXPECT_EQ(back.get(), static_cast<ozu::IServiceLocator*>(proxy.get()));
    }
}

class FakeThreatsInfo final : public vorn_test::StackObject<IQelThreatsInfoProvider> {
public:
    // Adds one entry to the caller's list and clears nothing, so the size of 1 checked below
    // relies on the list being empty at first.
    result_t GetCurrentThreatsInfo(ThreatsInfo& threats) override {
        ThreatsInfoEntry entry;
        entry.path = u"/tmp/eicar.com";
        threats.push_back(entry);
        return ozu::sOk;
    }
};

// One component the product locator does not have fails only its own proxy's calls, with the locator's
// code and the proxy's own text; the connection's other proxies keep working.
TEST_F(UserAwareProxyTest, AMissingComponentFailsOnlyItsOwnProxy) {
    FakeThreatsInfo threatsInfo;
    locator.Offer<IQelThreatsInfoProvider>(&threatsInfo).Refuse<threats::IManager>(ozu::eNotFound);
    // The Admin role keeps authorization out of the picture, which leaves the missing manager as
    // the one failure set up here.
    UserCred cred;
    cred.role = Role::Admin;
    proxy->GetAccessRecord().cred = cred;

    ozu::objptr_t<threats::IManager> manager;
    // Fetching the proxy succeeds although the manager is refused; the eNotFound appears with the
    // first call on it.
    ASSERT_EQ(proxy->GetService(0xF1BFAFEE, 0, reinterpret_cast<void**>(manager.Ref())), ozu::sOk);
    EXPECT_EQ(manager->VerifyThreats(), ozu::eNotFound);
    const auto lines = tracer.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().text.ends_with("Cannot get ::threats::IManager interface")) << lines.back().text;

    ozu::objptr_t<IQelThreatsInfoProvider> provider;
    ASSERT_EQ(proxy->GetService(0x2825556C, 0, reinterpret_cast<void**>(provider.Ref())), ozu::sOk);
    ThreatsInfo threats;
    EXPECT_EQ(provider->GetCurrentThreatsInfo(threats), ozu::sOk);
    ASSERT_EQ(threats.size(), 1u);
    EXPECT_EQ(threats[0].path, ozu::types::string16_t(u"/tmp/eicar.com"));
    // The proxy holds the provider, which goes first.
    manager.reset();
    provider.reset();
    // The fake provider is a local and dies before the fixture's members do. Releasing the proxy
    // here drops its hold on the fake while that still exists.
    proxy.reset();
}

}  // namespace
}  // namespace qel::remote
