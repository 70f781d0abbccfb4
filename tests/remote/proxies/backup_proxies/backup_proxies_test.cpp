/*
 * Checks the access rules and the forwarding of the two backup proxies against fake components
 * that record their calls. A connection couples a proxy with a locator and a caller's credential;
 * a call has to pass the role check, then the fetch of the component from the locator, before the
 * fake sees it. The tests stop a call at each of these stages or let it through and compare what
 * arrived.
 */
#include <gtest/gtest.h>

#include "remote/proxies/backup_proxies/backup_configurator_proxy.h"
#include "remote/proxies/backup_proxies/backup_manager_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using qel::remote::BackupConfiguratorProxy;
using qel::remote::BackupManagerProxy;

PROXY_TEST_FAKE(FakeBackupConfigurator, qel::IQelBackupConfigurator, QEL_BACKUP_CONFIGURATOR_METHODS);
PROXY_TEST_FAKE(FakeBackupManager, qel::IQelBackupManager, QEL_BACKUP_MANAGER_METHODS);

constexpr char kConfiguratorSource[] = "remote/proxies/backup_proxies/backup_configurator_proxy.h";
constexpr char kManagerSource[] = "remote/proxies/backup_proxies/backup_manager_proxy.h";

// Reading the settings is open to every role, listing to auditors; every change is the administrator's.
TEST(BackupConfiguratorProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"SetSettings(const qel::settings::BackupSettings&)", "AdminAccess()"},
        {"GetSettings(qel::settings::BackupSettings&)", "AuditorOrUserAccess()"},
    };
    ExpectRoleMatrix<BackupConfiguratorProxy, FakeBackupConfigurator>(kMethods, kConfiguratorSource);
}

TEST(BackupManagerProxy, EveryRoleAgainstEveryMethod) {
    // Each row pairs a signature with the access check it needs. The types are spelled as GCC
    // prints them, hence "long unsigned int" for unsigned long, and a changed parameter type must
    // be changed here too.
    constexpr ExpectedMethod kMethods[] = {
        {"Query(const qel::QueryFilter&, qel::BackupItems&)", "AuditorAccess()"},
        {"Remove(const qel::QueryFilter&)", "AdminAccess()"},
        {"RemoveByIds(const ozu::types::vector_t<long unsigned int>&)", "AdminAccess()"},
        {"Restore(qel::BackupId, const Path&)", "AdminAccess()"},
    };
    ExpectRoleMatrix<BackupManagerProxy, FakeBackupManager>(kMethods, kManagerSource);
}

TEST(BackupProxies, AMissingComponentIsNamedInTheFetchFailure) {
    ExpectMissingComponent<BackupConfiguratorProxy>(kConfiguratorSource, "IQelBackupConfigurator");
    ExpectMissingComponent<BackupManagerProxy>(kManagerSource, "IQelBackupManager");
}

TEST(BackupManagerProxy, AnAuditorsQueryThatCannotReachTheStorageLeavesTheList) {
    ComponentLocator locator;
    locator.Refuse<qel::IQelBackupManager>(ozu::eNoInterface);
    Connection<BackupManagerProxy> connection(locator, CredentialOf(qel::Role::Auditor));
    qel::BackupItems items;
    qel::BackupItem item;
    // A recognisable entry placed in the list before the call: a proxy that cleared its output
    // first would leave a size of 0 instead of 1.
    item.objectId = 12;
    items.push_back(item);
    // The auditor's role is enough for Query, so the code that comes back is the locator's and not
    // eAccessDenied.
    EXPECT_EQ(connection.proxy->Query(qel::QueryFilter{}, items), ozu::eNoInterface);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].objectId, 12u);
}

// An auditor's query may be the call that fetches the manager; the administrator's removal on the same
// connection reuses it. Arguments, an empty id list too, reach the manager as they were passed.
TEST(BackupManagerProxy, ArgumentsReachTheManagerAsPassedAndTheFetchIsShared) {
    ComponentLocator locator;
    FakeBackupManager manager;
    qel::BackupId restored = 0;
    // Restore takes its id by value, so the recorded pointer is good only while the call runs and
    // the number is copied out here. The other arguments are references to the test's own objects
    // and can be compared afterwards.
    manager.onCall = [&](const RecordedCall& call) {
        if (call.method == "Restore") {
            restored = *static_cast<const qel::BackupId*>(call.arguments[0]);
        }
        // Differs from the usual sOk, so the expectations below also show that the manager's own
        // result comes back unchanged.
        return ozu::sFalse;
    };
    locator.Offer<qel::IQelBackupManager>(&manager);
    // Both roles are needed on one connection: Query asks for the auditor, RemoveByIds and Restore
    // for the administrator.
    Connection<BackupManagerProxy> connection(locator, CredentialOf(qel::Role::Admin | qel::Role::Auditor));
    qel::QueryFilter filter;
    filter.lastCount = 10;
    qel::BackupItems items;
    const ozu::types::vector_t<unsigned long> none;
    const qel::Path path = u"/tmp/restored";
    EXPECT_EQ(connection.proxy->Query(filter, items), ozu::sFalse);
    EXPECT_EQ(connection.proxy->RemoveByIds(none), ozu::sFalse);
    EXPECT_EQ(connection.proxy->Restore(17, path), ozu::sFalse);
    const auto calls = manager.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // Addresses are compared, not contents, so even an equal copy made on the way would fail.
    EXPECT_EQ(calls[0].arguments[0], &filter);
    EXPECT_EQ(calls[0].arguments[1], &items);
    EXPECT_EQ(calls[1].arguments[0], &none);
    EXPECT_EQ(restored, 17u);
    EXPECT_EQ(calls[2].arguments[1], &path);
    EXPECT_EQ(locator.Fetches<qel::IQelBackupManager>(), 1);
}

}  // namespace
