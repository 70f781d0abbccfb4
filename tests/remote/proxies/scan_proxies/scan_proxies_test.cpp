#include <gtest/gtest.h>

#include "qel_common/types/result_codes.h"
#include "remote/proxies/scan_proxies/safe_scan_control_proxy.h"
#include "remote/proxies/scan_proxies/scan_container_factory_proxy.h"
#include "remote/proxies/scan_proxies/scan_file_factory_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using ozu::optional_t;
using qel::remote::SafeScanControlProxy;
using qel::remote::ScanContainerFactoryProxy;
using qel::remote::ScanFileFactoryProxy;
using qel::types::Action;

PROXY_TEST_FAKE(FakeSafeScanControl, qel::IQelSafeScanControl, QEL_SAFE_SCAN_CONTROL_METHODS);
PROXY_TEST_FAKE(FakeContainerFactory, qel::IQelScanContainerFactory, QEL_SCAN_CONTAINER_FACTORY_METHODS);
PROXY_TEST_FAKE(FakeFileFactory, qel::IQelScanFileFactory, QEL_SCAN_FILE_FACTORY_METHODS);
PROXY_TEST_FAKE(FakeTask, qel::IQelTask, QEL_SCAN_TASK_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr char kSafeScanSource[] = "remote/proxies/scan_proxies/safe_scan_control_proxy.h";
constexpr char kContainerSource[] = "remote/proxies/scan_proxies/scan_container_factory_proxy.h";
constexpr char kFileSource[] = "remote/proxies/scan_proxies/scan_file_factory_proxy.h";

TEST(SafeScanControlProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {{"GetSafeScanMode(bool&) const", kAdmin},
                                           {"SetSafeScanMode(bool)", kAdmin}};
    ExpectRoleMatrix<SafeScanControlProxy, FakeSafeScanControl>(kMethods, kSafeScanSource);
}

TEST(ScanContainerFactoryProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"CreateScanContainerTask(const string8_t&, qel::IQelTask**, const ozu::optional_t<qel::UserCred>&)",
         kAdmin}};
    ExpectRoleMatrix<ScanContainerFactoryProxy, FakeContainerFactory>(kMethods, kContainerSource);
}

// Users may scan files, unlike containers.
TEST(ScanFileFactoryProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"CreateScanFile(const any_struct_t&, const ozu::types::vector_t<qel::NativePath>&, const "
         "ozu::optional_t<qel::types::Action::Type>&, qel::IQelTask**, const "
         "ozu::optional_t<qel::UserCred>&)",
         "UserAccess()"}};
    ExpectRoleMatrix<ScanFileFactoryProxy, FakeFileFactory>(kMethods, kFileSource);
}

TEST(ScanProxies, AMissingComponentIsNamedInTheFetchFailure) {
    ExpectMissingComponent<SafeScanControlProxy>(kSafeScanSource, "IQelSafeScanControl");
    ExpectMissingComponent<ScanContainerFactoryProxy>(kContainerSource, "IQelScanContainerFactory");
    ExpectMissingComponent<ScanFileFactoryProxy>(kFileSource, "IQelScanFileFactory");
}

// What CreateScanFile handed the factory, as the factory saw it.
struct Seen {
    const void* settings = nullptr;
    const void* paths = nullptr;
    optional_t<Action::Type> action;
    qel::IQelTask** task = nullptr;
    const Credential* credential = nullptr;
};

class ScanFileFactoryProxyCall : public ::testing::Test {
protected:
    ScanFileFactoryProxyCall() {
        factory.onCall = [this](const RecordedCall& call) {
            seen.settings = call.arguments[0];
            seen.paths = call.arguments[1];
            seen.action = *static_cast<const optional_t<Action::Type>*>(call.arguments[2]);
            seen.task = *static_cast<qel::IQelTask** const*>(call.arguments[3]);
            seen.credential = call.credential;
            if (made != nullptr) {
                made->AddRef();
                *seen.task = made;
            }
            return answer;
        };
        locator.Offer<qel::IQelScanFileFactory>(&factory);
    }

    ComponentLocator locator;
    FakeFileFactory factory;
    qel::IQelTask* made = nullptr;
    result_t answer = ozu::sOk;
    Seen seen;
};

struct ActionCase {
    const char* name;
    optional_t<Action::Type> action;
};

TEST_F(ScanFileFactoryProxyCall, InputsReachTheFactoryAsGivenWithTheConnectionsCredential) {
    const ActionCase cases[] = {{"absent", {}}, {"skip", Action::Skip}, {"cure", Action::Disinfect}};
    Connection<ScanFileFactoryProxy> connection(locator, CredentialOf(qel::Role::User, 1000, u"alice"));
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ozu::any_struct_t settings;
        const ozu::types::vector_t<qel::NativePath> paths{"/home/alice/file"};
        qel::IQelTask* task = nullptr;
        EXPECT_EQ(connection.proxy->CreateScanFile(settings, paths, c.action, &task, ForgedCredential()),
                  ozu::sOk);
        EXPECT_EQ(seen.settings, &settings);
        EXPECT_EQ(seen.paths, &paths);
        EXPECT_EQ(seen.action, c.action);
        EXPECT_EQ(seen.task, &task);
        EXPECT_EQ(seen.credential, &connection.record.cred);
    }
}

// The task the factory stores is the one the caller gets, on failure too, with no reference added or
// dropped; a denied call stores nothing and creates nothing.
TEST_F(ScanFileFactoryProxyCall, TheCallerGetsTheFactorysOwnTaskAndADeniedCallLeavesThePointer) {
    FakeTask task;
    made = &task;
    for (const result_t factoryAnswer : {ozu::sOk, qel::eScanTaskLimitReached}) {
        answer = factoryAnswer;
        Connection<ScanFileFactoryProxy> user(locator, CredentialOf(qel::Role::User));
        qel::IQelTask* received = nullptr;
        EXPECT_EQ(user.proxy->CreateScanFile({}, {}, {}, &received, {}), factoryAnswer);
        EXPECT_EQ(received, &task);
        EXPECT_EQ(task.Release(), 0u);
    }
    const std::size_t calls = factory.Calls().size();
    for (const std::uint32_t role : {0u, static_cast<std::uint32_t>(qel::Role::Auditor)}) {
        Connection<ScanFileFactoryProxy> denied(locator, CredentialOf(role));
        qel::IQelTask* received = nullptr;
        EXPECT_EQ(denied.proxy->CreateScanFile({}, {}, {}, &received, {}), ozu::eAccessDenied);
        EXPECT_EQ(received, nullptr);
    }
    EXPECT_EQ(factory.Calls().size(), calls);
}

// A factory registered after a failed fetch is found by the next call.
TEST(ScanFileFactoryProxy, AFactoryRegisteredLaterIsFetchedByTheNextCall) {
    ComponentLocator locator;
    FakeFileFactory factory;  // outlives the connection, which holds it once fetched
    locator.Refuse<qel::IQelScanFileFactory>(ozu::eNoInterface);
    Connection<ScanFileFactoryProxy> connection(locator, CredentialOf(qel::Role::Admin));
    qel::IQelTask* task = nullptr;
    EXPECT_EQ(connection.proxy->CreateScanFile({}, {}, {}, &task, {}), ozu::eNoInterface);
    factory.answer = qel::eScanTaskLimitReached;
    locator.Offer<qel::IQelScanFileFactory>(&factory);
    EXPECT_EQ(connection.proxy->CreateScanFile({}, {}, {}, &task, {}), qel::eScanTaskLimitReached);
    EXPECT_EQ(factory.Calls().size(), 1u);
}

TEST(ScanContainerFactoryProxy, AUsersContainerScanIsDeniedAndLeavesThePointer) {
    ComponentLocator locator;
    FakeContainerFactory factory;
    locator.Offer<qel::IQelScanContainerFactory>(&factory);
    Connection<ScanContainerFactoryProxy> connection(locator, CredentialOf(qel::Role::User));
    qel::IQelTask* const sentinel = reinterpret_cast<qel::IQelTask*>(0x10);
    qel::IQelTask* task = sentinel;
    EXPECT_EQ(connection.proxy->CreateScanContainerTask("nginx:latest", &task, {}), ozu::eAccessDenied);
    EXPECT_EQ(task, sentinel);
    EXPECT_EQ(locator.Fetches<qel::IQelScanContainerFactory>(), 0);
}

TEST(SafeScanControlProxy, TheModeReachesTheControlAsGiven) {
    ComponentLocator locator;
    FakeSafeScanControl control;
    std::vector<bool> modes;
    control.onCall = [&](const RecordedCall& call) {
        modes.push_back(*static_cast<const bool*>(call.arguments[0]));
        return ozu::sOk;
    };
    locator.Offer<qel::IQelSafeScanControl>(&control);
    Connection<SafeScanControlProxy> connection(locator, CredentialOf(qel::Role::Admin));
    EXPECT_EQ(connection.proxy->SetSafeScanMode(false), ozu::sOk);
    EXPECT_EQ(connection.proxy->SetSafeScanMode(true), ozu::sOk);
    EXPECT_EQ(modes, (std::vector<bool>{false, true}));
}

}  // namespace
