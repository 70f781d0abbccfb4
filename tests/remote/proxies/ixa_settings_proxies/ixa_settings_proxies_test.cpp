/*
 * Checks the proxies for the proxy settings, the cloud mode and the port list, all of which serve
 * the administrator alone. One method, SetToDefault, is refused to the administrator too, before
 * the component is even looked up. The other calls pass the role check, fetch the component from
 * the locator on first use and hand on their arguments. The fakes record or overwrite those
 * arguments, so the tests can tell a call that was stopped from one that got through.
 */
#include <gtest/gtest.h>

#include "remote/proxies/ixa_settings_proxies/ixa_proxy_settings_proxy.h"
#include "remote/proxies/ixa_settings_proxies/pcloud_mode_control_proxy.h"
#include "remote/proxies/ixa_settings_proxies/telvo_ports_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;

PROXY_TEST_FAKE(FakeIxaProxySettings, qel::IIxaProxySettings, QEL_IXA_PROXY_SETTINGS_METHODS);
PROXY_TEST_FAKE(FakePCloudModeControl, qel::IPCloudModeControl, QEL_PCLOUD_MODE_CONTROL_METHODS);
PROXY_TEST_FAKE(FakeTelvoPorts, qel::ITelvoPorts, QEL_TELVO_PORTS_METHODS);

constexpr char kAdmin[] = "AdminAccess()";
constexpr char kIxaSource[] = "remote/proxies/ixa_settings_proxies/ixa_proxy_settings_proxy.h";
constexpr char kPCloudSource[] = "remote/proxies/ixa_settings_proxies/pcloud_mode_control_proxy.h";
constexpr char kPortsSource[] = "remote/proxies/ixa_settings_proxies/telvo_ports_proxy.h";

TEST(IxaSettingsProxies, EveryRoleAgainstEveryMethod) {
    // A row with nullptr has no access check, because no role gets through. Its text is the end of
    // the line the proxy traces, where the other rows give a signature.
    constexpr ExpectedMethod kIxaMethods[] = {
        {"SetProxySettings(const qel::settings::PmxIxaSettings&)", kAdmin},
        {"GetProxySettings(qel::settings::PmxIxaSettings&) const", kAdmin},
        {"SetToDefault() remote call is denied", nullptr},
    };
    ExpectRoleMatrix<IxaProxySettingsProxy, FakeIxaProxySettings>(kIxaMethods, kIxaSource);
    constexpr ExpectedMethod kPCloudMethods[] = {{"SetPCloudMode(bool)", kAdmin}};
    ExpectRoleMatrix<PCloudModeControlProxy, FakePCloudModeControl>(kPCloudMethods, kPCloudSource);
    constexpr ExpectedMethod kPortsMethods[] = {
        {"SetTelvoPorts(const ozu::types::vector_t<qel::TelvoPort>&)", kAdmin}};
    ExpectRoleMatrix<TelvoPortsProxy, FakeTelvoPorts>(kPortsMethods, kPortsSource);
}

TEST(IxaSettingsProxies, AnUnregisteredComponentGivesTheLocatorsCodeAndIsAskedForAgain) {
    ExpectMissingComponent<IxaProxySettingsProxy>(kIxaSource, "IIxaProxySettings");
    ExpectMissingComponent<PCloudModeControlProxy>(kPCloudSource, "IPCloudModeControl");
    ExpectMissingComponent<TelvoPortsProxy>(kPortsSource, "ITelvoPorts");
}

TEST(TelvoPortsProxy, ThePortsComponentIsFetchedByTheFirstCallAfterItRegistersAndKept) {
    ComponentLocator locator;
    FakeTelvoPorts ports;
    Connection<TelvoPortsProxy> connection(locator, CredentialOf(qel::Role::Admin));
    const ozu::types::vector_t<qel::TelvoPort> list{{14000, qel::TelvoPort::Protocol::Tcp}};
    // Made before the component is registered, so the fetch fails and the list goes nowhere.
    EXPECT_EQ(connection.proxy->SetTelvoPorts(list), ozu::eNoInterface);
    locator.Offer<qel::ITelvoPorts>(&ports);
    EXPECT_EQ(connection.proxy->SetTelvoPorts(list), ozu::sOk);
    EXPECT_EQ(connection.proxy->SetTelvoPorts(list), ozu::sOk);
    // One failed fetch and one that succeeded; the third call finds the component already held.
    // The component itself sees 2 of the 3 calls.
    EXPECT_EQ(locator.Fetches<qel::ITelvoPorts>(), 2);
    EXPECT_EQ(ports.Calls().size(), 2u);
}

TEST(IxaProxySettingsProxy, SetToDefaultIsRefusedToAnAdministratorWithoutAskingForTheComponent) {
    ComponentLocator locator;
    FakeIxaProxySettings settings;
    // The component is on offer, so the zero fetches below come from the refusal and not from a
    // component that could not be had.
    locator.Offer<qel::IIxaProxySettings>(&settings);
    Connection<IxaProxySettingsProxy> connection(locator, CredentialOf(qel::Role::Admin));

    EXPECT_EQ(connection.proxy->SetToDefault(), ozu::eAccessDenied);

    const auto lines = locator.tracer.Lines();
    // The refusal leaves a single debug line. A failed check would have added a second one after
    // the signature.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ozu::eTraceDebug);
    EXPECT_EQ(lines[0].text,
              "virtual result_t qel::remote::IxaProxySettingsProxy::SetToDefault() remote call is denied");
    EXPECT_EQ(locator.Fetches<qel::IIxaProxySettings>(), 0);
    EXPECT_TRUE(settings.Calls().empty());
}

TEST(IxaProxySettingsProxy, ADeniedReadLeavesTheCallersRecord) {
    ComponentLocator locator;
    FakeIxaProxySettings settings;
    // Overwrites the caller's record whenever the component is reached, which makes a call that
    // slipped past the role check visible. The const_cast is sound because the record behind the
    // pointer is the test's own non-const variable.
    settings.onCall = [](const RecordedCall& call) {
        const_cast<qel::settings::PmxIxaSettings*>(
            static_cast<const qel::settings::PmxIxaSettings*>(call.arguments[0]))
            ->proxyServer = u"http://component:3128";
        return ozu::sOk;
    };
    locator.Offer<qel::IIxaProxySettings>(&settings);
    for (const std::uint32_t role : {qel::Role::Auditor, qel::Role::User}) {
        Connection<IxaProxySettingsProxy> connection(locator, CredentialOf(role));
        // Both fields differ from a default record and from what the component would write, so
        // either kind of change shows.
        qel::settings::PmxIxaSettings record{true, u"http://caller:8080"};
        EXPECT_EQ(connection.proxy->GetProxySettings(record), ozu::eAccessDenied);
        EXPECT_TRUE(record.useProxy);
        EXPECT_EQ(record.proxyServer, u"http://caller:8080");
    }
    // Must be read before the administrator's call below, which does fetch the component.
    EXPECT_EQ(locator.Fetches<qel::IIxaProxySettings>(), 0);

    // The counter-check: with the right role the same handler does change the record, so the
    // untouched records above are not due to an idle fake.
    Connection<IxaProxySettingsProxy> admin(locator, CredentialOf(qel::Role::Admin));
    qel::settings::PmxIxaSettings record;
    EXPECT_EQ(admin.proxy->GetProxySettings(record), ozu::sOk);
    EXPECT_EQ(record.proxyServer, u"http://component:3128");
}

TEST(IxaSettingsProxies, TheFlagAndThePortListGoOnAsGiven) {
    ComponentLocator locator;
    FakePCloudModeControl mode;
    FakeTelvoPorts ports;
    std::vector<bool> flags;
    // The flag is passed by value, so it is copied during the call; its recorded address means
    // nothing afterwards.
    mode.onCall = [&](const RecordedCall& call) {
        flags.push_back(*static_cast<const bool*>(call.arguments[0]));
        return ozu::sOk;
    };
    // One locator serves both connections, and each proxy fetches only its own interface from it.
    locator.Offer<qel::IPCloudModeControl>(&mode).Offer<qel::ITelvoPorts>(&ports);
    Connection<PCloudModeControlProxy> modeConnection(locator, CredentialOf(qel::Role::Admin));
    Connection<TelvoPortsProxy> portsConnection(locator, CredentialOf(qel::Role::Admin));

    EXPECT_EQ(modeConnection.proxy->SetPCloudMode(false), ozu::sOk);
    EXPECT_EQ(modeConnection.proxy->SetPCloudMode(true), ozu::sOk);
    // Both values are sent, in this order, so a proxy that passed a fixed or inverted flag would
    // fail.
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));

    // An empty list is still a call: it has to reach the component as the same object, not be
    // dropped as nothing to do.
    const ozu::types::vector_t<qel::TelvoPort> none;
    EXPECT_EQ(portsConnection.proxy->SetTelvoPorts(none), ozu::sOk);
    ASSERT_EQ(ports.Calls().size(), 1u);
    EXPECT_EQ(ports.Calls()[0].arguments[0], &none);
}

}  // namespace
