#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "remote/proxies/settings_proxies/app_settings_handler_proxy.h"
#include "remote/proxies/settings_proxies/container_settings_handler_proxy.h"
#include "remote/proxies/settings_proxies/net_settings_handler_proxy.h"
#include "remote/proxies/settings_proxies/product_settings_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;
using qel::AppSettingsInitiator;
using qel::UserInfo;
using qel::types::Initiator;

PROXY_TEST_FAKE(FakeAppSettingsHandler, qel::IAppSettingsHandler, QEL_APP_SETTINGS_HANDLER_METHODS);
PROXY_TEST_FAKE(FakeNetSettingsHandler, qel::INetSettingsHandler, QEL_NET_SETTINGS_HANDLER_METHODS);
PROXY_TEST_FAKE(FakeContainerSettingsHandler, qel::IContainerSettingsHandler,
                QEL_CONTAINER_SETTINGS_HANDLER_METHODS);
PROXY_TEST_FAKE(FakeProductSettings, qel::IProductSettings, QEL_PRODUCT_SETTINGS_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr const char* kAuditor = "AuditorAccess()";
constexpr const char* kOnlyNonRemote = "Only non-remote use is allowed";

constexpr char kAppSource[] = "remote/proxies/settings_proxies/app_settings_handler_proxy.h";
constexpr char kNetSource[] = "remote/proxies/settings_proxies/net_settings_handler_proxy.h";
constexpr char kContainerSource[] = "remote/proxies/settings_proxies/container_settings_handler_proxy.h";
constexpr char kProductSource[] = "remote/proxies/settings_proxies/product_settings_proxy.h";

TEST(AppSettingsHandlerProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetAppSettings(ozu::any_struct_t&) const", kAuditor},
        {"SetAppSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&, const "
         "qel::AppSettingsInitiator&)",
         kAdmin},
        {"ImportAppSettings(const qel::settings::SettingsChangeList&, const qel::AppSettingsInitiator&, "
         "qel::ValidationMessages&)",
         nullptr, kOnlyNonRemote},
        {"RefreshAppSettingsPolicy()", kAdmin},
    };
    ExpectRoleMatrix<AppSettingsHandlerProxy, FakeAppSettingsHandler>(kMethods, kAppSource);
}

TEST(NetSettingsHandlerProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetNetSettings(ozu::any_struct_t&) const", kAuditor},
        {"SetNetSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&, bool, const "
         "ozu::optional_t<qel::UserInfo>&)",
         kAdmin},
        {"RefreshNetSettingsPolicy()", kAdmin},
        {"ImportNetSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&)", nullptr,
         kOnlyNonRemote},
    };
    ExpectRoleMatrix<NetSettingsHandlerProxy, FakeNetSettingsHandler>(kMethods, kNetSource);
}

TEST(ContainerSettingsHandlerProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetContainerSettings(ozu::any_struct_t&) const", kAuditor},
        {"SetContainerSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&, bool, "
         "const ozu::optional_t<qel::UserInfo>&)",
         kAdmin},
        {"RefreshContainerSettingsPolicy()", kAdmin},
        {"ImportContainerSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&)",
         nullptr, kOnlyNonRemote},
    };
    ExpectRoleMatrix<ContainerSettingsHandlerProxy, FakeContainerSettingsHandler>(kMethods, kContainerSource);
}

TEST(ProductSettingsProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"ImportSettings(const qel::settings::SettingsChangeList&, const ozu::optional_t<bool>&, "
         "qel::ValidationMessages&)",
         kAdmin},
    };
    ExpectRoleMatrix<ProductSettingsProxy, FakeProductSettings>(kMethods, kProductSource);
}

TEST(SettingsProxies, AMissingComponentIsNamedInTheFetchFailure) {
    ExpectMissingComponent<AppSettingsHandlerProxy>(kAppSource, "IAppSettingsHandler");
    ExpectMissingComponent<NetSettingsHandlerProxy>(kNetSource, "INetSettingsHandler");
    ExpectMissingComponent<ContainerSettingsHandlerProxy>(kContainerSource, "IContainerSettingsHandler");
    ExpectMissingComponent<ProductSettingsProxy>(kProductSource, "IProductSettings");
}

// An administrator's import is refused with the call's record and the warning only, and leaves the
// handler unfetched: the connection's next allowed call is the one that fetches it.
TEST(SettingsProxies, ImportsAreRefusedToAnAdministratorWithoutFetchingTheHandler) {
    const qel::settings::SettingsChangeList changes;
    const struct {
        const char* name;
        std::function<result_t(ComponentLocator&)> import;
        ozu::iid_t iid;
    } cases[] = {
        {"application",
         [&](ComponentLocator& locator) {
             Connection<AppSettingsHandlerProxy> connection(locator, CredentialOf(qel::Role::Admin));
             qel::ValidationMessages messages;
             const result_t result = connection.proxy->ImportAppSettings(changes, {}, messages);
             EXPECT_TRUE(messages.empty());
             return result;
         },
         ozu::IidOf<qel::IAppSettingsHandler>()},
        {"network",
         [&](ComponentLocator& locator) {
             Connection<NetSettingsHandlerProxy> connection(locator, CredentialOf(qel::Role::Admin));
             qel::ValidationMessages messages;
             return connection.proxy->ImportNetSettings(changes, messages);
         },
         ozu::IidOf<qel::INetSettingsHandler>()},
        {"container",
         [&](ComponentLocator& locator) {
             Connection<ContainerSettingsHandlerProxy> connection(locator, Credential{});
             qel::ValidationMessages messages;
             return connection.proxy->ImportContainerSettings(changes, messages);
         },
         ozu::IidOf<qel::IContainerSettingsHandler>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        EXPECT_EQ(c.import(locator), ozu::eAccessDenied);
        const auto lines = locator.tracer.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, ozu::eTraceDebug);
        EXPECT_EQ(lines[1].level, ozu::eTraceWarning);
        EXPECT_EQ(lines[1].text, kOnlyNonRemote);
        EXPECT_EQ(locator.Fetches(c.iid), 0);
    }

    ComponentLocator locator;
    FakeAppSettingsHandler handler;
    locator.Offer<qel::IAppSettingsHandler>(&handler);
    Connection<AppSettingsHandlerProxy> connection(locator, CredentialOf(qel::Role::Admin));
    qel::ValidationMessages messages;
    EXPECT_EQ(connection.proxy->ImportAppSettings(changes, {}, messages), ozu::eAccessDenied);
    EXPECT_EQ(locator.Fetches<qel::IAppSettingsHandler>(), 0);
    ozu::any_struct_t settings;
    EXPECT_EQ(connection.proxy->GetAppSettings(settings), ozu::sOk);
    EXPECT_EQ(locator.Fetches<qel::IAppSettingsHandler>(), 1);
    EXPECT_EQ(handler.Calls().size(), 1u);
}

// What a remote caller may put in the initiator, and what the handler must see instead.
struct InitiatorCase {
    const char* name;
    qel::remote::ClientKind client;
    AppSettingsInitiator sent;
    Initiator::Type seenKind;
};

TEST(AppSettingsHandlerProxy, TheChangeIsTheConnectionsUsersAndTheSecurityCenterOnlyTheAgents) {
    const UserInfo root{0, ozu::types::string16_t(u"root")};
    const InitiatorCase cases[] = {
        {"a user naming root", ClientKind::ControlTool, {Initiator::User, root, true}, Initiator::User},
        {"a user naming no one", ClientKind::ControlTool, {Initiator::User, {}, false}, Initiator::User},
        {"the tool claiming the security center",
         ClientKind::ControlTool,
         {Initiator::SecurityCenter, root, false},
         Initiator::User},
        {"another program claiming the product",
         ClientKind::Other,
         {Initiator::Product, {}, true},
         Initiator::User},
        {"the network agent as the security center",
         ClientKind::TelvoAgent,
         {Initiator::SecurityCenter, root, true},
         Initiator::SecurityCenter},
        {"the network agent as a user",
         ClientKind::TelvoAgent,
         {Initiator::User, {}, false},
         Initiator::User},
    };
    for (const InitiatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        FakeAppSettingsHandler handler;
        std::optional<AppSettingsInitiator> seen;
        handler.onCall = [&](const RecordedCall& call) {
            seen = *static_cast<const AppSettingsInitiator*>(call.arguments[2]);
            return ozu::sFalse;
        };
        locator.Offer<qel::IAppSettingsHandler>(&handler);
        Connection<AppSettingsHandlerProxy> connection(locator,
                                                       CredentialOf(qel::Role::Admin, 1000, u"alice"));
        connection.record.clientKind = c.client;
        const qel::settings::SettingsChangeList changes;
        qel::ValidationMessages messages;
        EXPECT_EQ(connection.proxy->SetAppSettings(changes, messages, c.sent), ozu::sFalse);
        ASSERT_EQ(handler.Calls().size(), 1u);
        EXPECT_EQ(handler.Calls()[0].arguments[0], &changes);
        EXPECT_EQ(handler.Calls()[0].arguments[1], &messages);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->kind, c.seenKind);
        ASSERT_TRUE(seen->user.has_value());
        EXPECT_EQ(seen->user->uid, 1000u);
        EXPECT_EQ(seen->user->name, ozu::types::string16_t(u"alice"));
        EXPECT_EQ(seen->statementAccepted, c.sent.statementAccepted);
    }
}

struct FlagCase {
    const char* name;
    qel::remote::ClientKind client;
    bool sent;
    bool seen;
};

constexpr FlagCase kFlagCases[] = {
    {"the tool claiming the security center", ClientKind::ControlTool, true, false},
    {"the tool as a user", ClientKind::ControlTool, false, false},
    {"another program claiming the security center", ClientKind::Gui, true, false},
    {"the network agent as the security center", ClientKind::TelvoAgent, true, true},
    {"the network agent as a user", ClientKind::TelvoAgent, false, false},
};

// The network and container setters: the connection's user in place of whatever the caller sent, the
// security-center flag only from the network agent.
template <class Proxy, class Fake, class Set>
void ExpectConnectionsUserAndAgentsFlag(Set set) {
    const ozu::optional_t<UserInfo> sentUsers[] = {{}, UserInfo{0, ozu::types::string16_t(u"root")}};
    for (const FlagCase& c : kFlagCases) {
        for (const ozu::optional_t<UserInfo>& sentUser : sentUsers) {
            SCOPED_TRACE(std::string(c.name) + (sentUser ? ", naming root" : ", naming no one"));
            ComponentLocator locator;
            Fake handler;
            std::optional<bool> flag;
            ozu::optional_t<UserInfo> user;
            handler.onCall = [&](const RecordedCall& call) {
                flag = *static_cast<const bool*>(call.arguments[2]);
                user = *static_cast<const ozu::optional_t<UserInfo>*>(call.arguments[3]);
                return static_cast<result_t>(0xAD280003);
            };
            locator.Offer<typename Proxy::Served>(&handler);
            Connection<Proxy> connection(locator, CredentialOf(qel::Role::Admin, 1000, u"alice"));
            connection.record.clientKind = c.client;
            EXPECT_EQ(set(*connection.proxy, c.sent, sentUser), static_cast<result_t>(0xAD280003));
            ASSERT_EQ(flag, c.seen);
            ASSERT_TRUE(user.has_value());
            EXPECT_EQ(user->uid, 1000u);
            EXPECT_EQ(user->name, ozu::types::string16_t(u"alice"));
        }
    }
}

TEST(NetSettingsHandlerProxy, TheChangeIsTheConnectionsUsersAndTheSecurityCenterOnlyTheAgents) {
    ExpectConnectionsUserAndAgentsFlag<NetSettingsHandlerProxy, FakeNetSettingsHandler>(
        [](qel::INetSettingsHandler& proxy, bool flag, const ozu::optional_t<UserInfo>& user) {
            qel::ValidationMessages messages;
            return proxy.SetNetSettings({}, messages, flag, user);
        });
}

TEST(ContainerSettingsHandlerProxy, TheChangeIsTheConnectionsUsersAndTheSecurityCenterOnlyTheAgents) {
    ExpectConnectionsUserAndAgentsFlag<ContainerSettingsHandlerProxy, FakeContainerSettingsHandler>(
        [](qel::IContainerSettingsHandler& proxy, bool flag, const ozu::optional_t<UserInfo>& user) {
            qel::ValidationMessages messages;
            return proxy.SetContainerSettings({}, messages, flag, user);
        });
}

TEST(ProductSettingsProxy, TheAgreementValueGoesOnAsReceivedEmptyOrNot) {
    for (const ozu::optional_t<bool>& useIxa :
         {ozu::optional_t<bool>(), ozu::optional_t<bool>(false), ozu::optional_t<bool>(true)}) {
        ComponentLocator locator;
        FakeProductSettings component;
        std::optional<ozu::optional_t<bool>> seen;
        component.onCall = [&](const RecordedCall& call) {
            seen = *static_cast<const ozu::optional_t<bool>*>(call.arguments[1]);
            return static_cast<result_t>(0x8000005E);
        };
        locator.Offer<qel::IProductSettings>(&component);
        Connection<ProductSettingsProxy> connection(locator, CredentialOf(qel::Role::Admin));
        const qel::settings::SettingsChangeList changes;
        qel::ValidationMessages messages;
        EXPECT_EQ(connection.proxy->ImportSettings(changes, useIxa, messages),
                  static_cast<result_t>(0x8000005E));
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, useIxa);
    }
}

}  // namespace
