// The proxies of the protection components: who may call what, the one refused method, the initiator
// that a change is made in the name of, the host blocker's two lookup texts, and the order in which
// the application-control proxies are built.

#include <gtest/gtest.h>

#include <atomic>

#include "remote/proxies/anti_phishing_facade_control_proxy/anti_phishing_facade_control_proxy.h"
#include "remote/proxies/app_info_provider_proxy/app_info_provider_proxy.h"
#include "remote/proxies/application_categorizer_proxy/application_categorizer_proxy.h"
#include "remote/proxies/application_info_provider_proxy/application_info_provider_proxy.h"
#include "remote/proxies/categories_manager_proxy/categories_manager_proxy.h"
#include "remote/proxies/certificate_manager_proxy/certificate_manager_proxy.h"
#include "remote/proxies/certificates_manager_proxy/certificates_manager_proxy.h"
#include "remote/proxies/device_list_provider_proxy/device_list_provider_proxy.h"
#include "remote/proxies/firewall_state_proxy/firewall_state_proxy.h"
#include "remote/proxies/host_blocker_state_proxy/host_blocker_state_proxy.h"
#include "remote/proxies/inventory_info_provider_proxy/inventory_info_provider_proxy.h"
#include "remote/proxies/user_manager_proxy/user_manager_proxy.h"
#include "remote/proxies/webav_info_provider_proxy/webav_info_provider_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;
namespace ui = app_ctrl::facade::product::ui;
using qel::InitiatorInfo;
using qel::types::Initiator;

// Each fake expands its interface's remote declaration into overrides that record the method name,
// the address of every argument and a copy of any initiator, then return `answer` or whatever
// onCall returns. The fakes do no role checking, so a call that shows up in Calls() has already
// got through the proxy.
PROXY_TEST_FAKE(FakeUserManager, qel::IQelUserManager, QEL_USER_MANAGER_METHODS);
PROXY_TEST_FAKE(FakeAppInfo, qel::IAppInfoProvider, QEL_APP_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeWebAv, qel::IWebAvInfoProvider, QEL_WEB_AV_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeAntiPhishing, qel::IQelAntiPhishingFacadeControl, QEL_ANTI_PHISHING_METHODS);
PROXY_TEST_FAKE(FakeInventory, qel::IInventoryInfoProvider, QEL_INVENTORY_METHODS);
PROXY_TEST_FAKE(FakeApplicationInfo, ui::IApplicationInfoProvider, QEL_APPLICATION_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeCategorizer, ui::IApplicationCategorizer, QEL_APPLICATION_CATEGORIZER_METHODS);
PROXY_TEST_FAKE(FakeCategories, qel::ICategoriesManager, QEL_CATEGORIES_MANAGER_METHODS);
PROXY_TEST_FAKE(FakeRootCertificates, qel::root_certificates::ICertificateManager,
                QEL_ROOT_CERTIFICATE_MANAGER_METHODS);
PROXY_TEST_FAKE(FakeCertificates, qel::ICertificatesManager, QEL_CERTIFICATES_MANAGER_METHODS);
PROXY_TEST_FAKE(FakeDevices, qel::IDeviceListProvider, QEL_DEVICE_LIST_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeFirewall, qel::firewall::IFirewallState, QEL_FIREWALL_STATE_METHODS);
PROXY_TEST_FAKE(FakeHostBlocker, qel::host_blocker::IHostBlockerState, QEL_HOST_BLOCKER_STATE_METHODS);

// These texts are lookup keys as well as expected trace output: CheckOf compares them with kChecks
// to find the role mask and the denial message. "AdminAccess()" gives mask 1, "AuditorAccess()"
// mask 5 and "AuditorOrUserAccess()" mask 7. A text that matches no entry fails the test.
constexpr const char* kAdmin = "AdminAccess()";
constexpr const char* kAuditor = "AuditorAccess()";
constexpr const char* kAnyRole = "AuditorOrUserAccess()";
// A null check makes ExpectRoleMatrix treat every caller as denied, the administrator included. As
// no row here sets a warning either, the refused call must trace its signature and nothing more.
constexpr const char* kRefused = nullptr;

// ---- Role matrices -------------------------------------------------------------------------------

constexpr ExpectedMethod kUserManager[] = {
    {"GetUserList(qel::QelUserList&)", kAdmin},
    {"GrantRole(const string8_t&, qel::Role::Type, const ozu::optional_t<qel::UserCred>&)", kAdmin},
    {"RevokeRole(const string8_t&, qel::Role::Type, const ozu::optional_t<qel::UserCred>&)", kAdmin},
};
// Rows follow the order of the interface's kMethods, because the matrix uses one index both to
// call the method and to pick its row. The row count must equal the method count, so a method
// added to the interface needs a row at the same position.
constexpr ExpectedMethod kAppInfo[] = {{"GetAppInfo(qel::AppInfo&) const", kAnyRole}};
constexpr ExpectedMethod kWebAv[] = {
    {"GetAutoSslExcludes(qel::ssl::Excludes&) const", kAdmin},
    {"GetTrafmonSslExcludes(qel::ssl::Excludes&) const", kAdmin},
    {"GetUserSslExcludes(qel::ssl::Excludes&) const", kAdmin},
    {"ClearAutoSslExcludes()", kAdmin},
};
constexpr ExpectedMethod kAntiPhishing[] = {
    {"GetSilentDetect(bool&) const", kAdmin},
    {"SetSilentDetect(bool)", kAdmin},
};
// Signatures are compared character by character with the traced text, so a row copies that
// spelling even where it is uneven, as with uint64_t beside long unsigned int in the last row.
constexpr ExpectedMethod kInventory[] = {
    {"GetApplicationList(qel::ApplicationList&) const", kAuditor},
    {"GetApplicationInfo(const ApplicationId&, qel::ApplicationInfo&) const", kAuditor},
    {"GetApplicationIdList(uint64_t, uint64_t, ozu::types::vector_t<long unsigned int>&) const", kAuditor},
};
// Long signatures are split into adjacent literals that the compiler joins, so the space before
// each closing quote is part of the expected text. Without it "ApplicationIdList&) " and "const"
// would join as ")const" and the comparison would fail.
constexpr ExpectedMethod kApplicationInfo[] = {
    {"GetApplicationList(app_ctrl::facade::product::ui::ApplicationList&) const", kAdmin},
    {"GetApplicationInfo(app_ctrl::ApplicationId, app_ctrl::facade::product::ui::ApplicationInfo&) const",
     kAdmin},
    {"GetApplicationInfoByPath(cstr16_t, app_ctrl::facade::product::ui::ApplicationInfo&) const", kAdmin},
    {"GetApplicationIdByPath(cstr16_t, app_ctrl::ApplicationId&) const", kAdmin},
    {"GetDeadApplications(const ApplicationIdConstRange&, app_ctrl::facade::product::ui::ApplicationIdList&) "
     "const",
     kAdmin},
    {"GetApplicationIdList(app_ctrl::facade::product::ui::ApplicationIdList&) const", kAdmin},
    {"GetApplicationInfoByIdList(const ApplicationIdConstRange&, "
     "app_ctrl::facade::product::ui::ApplicationList&) "
     "const",
     kAdmin},
    {"IsStartupInfoInitialized() const", kAdmin},
};
constexpr ExpectedMethod kCategorizer[] = {
    {"CategorizeApplicationByPath(cstr16_t, app_ctrl::facade::product::ui::CategorizationResult&) const",
     kAdmin},
};
constexpr ExpectedMethod kCategories[] = {
    {"PutCategories(uint64_t, const CustomCategoriesList&)", kAdmin},
    {"GetCategories(uint64_t&, app_ctrl::CustomCategoriesList&)", kAdmin},
};
// Trusting or distrusting a root certificate is an administrator's change; auditors only list.
constexpr ExpectedMethod kRootCertificates[] = {
    {"GetCertificatesList(qel::root_certificates::CertificatesList&) const", kAuditor},
    {"SyncPolicyCertificates(const CertificatesList&, bool)", kRefused},
    {"AddCertificate(const blob_t&, const qel::InitiatorInfo&)", kAdmin},
    {"RemoveCertificate(const string8_t&, const qel::InitiatorInfo&)", kAdmin},
};
// None of these signatures contains a credential or an initiator, so for an allowed call the
// matrix checks the trace line, the method name, the single forwarded call and the returned code.
constexpr ExpectedMethod kCertificates[] = {
    {"SetServerCertificate(qel::CertificateType, const qel::ServerCertificate&)", kAdmin},
    {"SetClientCertificate(qel::CertificateType, const qel::ClientCertificate&)", kAdmin},
    {"SetPolicyServerCertificate(qel::CertificateType, const qel::ServerCertificate&)", kAdmin},
    {"SetPolicyClientCertificate(qel::CertificateType, const qel::ClientCertificate&)", kAdmin},
    {"GetServerCertificate(qel::CertificateType, qel::ServerCertificate&) const", kAdmin},
    {"GetClientCertificate(qel::CertificateType, qel::ClientCertificate&) const", kAdmin},
    {"RemoveServerCertificate(qel::CertificateType)", kAdmin},
    {"RemoveClientCertificate(qel::CertificateType)", kAdmin},
    {"RemovePolicyServerCertificate(qel::CertificateType)", kAdmin},
    {"RemovePolicyClientCertificate(qel::CertificateType)", kAdmin},
    {"QueryServerCertificate(qel::CertificateType, ozu::types::string8_t&) const", kAdmin},
    {"QueryClientCertificate(qel::CertificateType, ozu::types::string8_t&) const", kAdmin},
};
constexpr ExpectedMethod kDevices[] = {
    {"GetDeviceList(qel::DeviceItemIdList&)", kAuditor},
    {"GetDeviceInfo(const DeviceItemId&, qel::DeviceItem&)", kAuditor},
};
constexpr ExpectedMethod kFirewall[] = {
    {"GetState(qel::types::IPAddressFamily::Type, const string8_t&, qel::firewall::State&) const", kAuditor},
};
// The text "qel::InitiatorInfo" in the AllowHosts row switches on an extra check in the matrix:
// the call is sent with a forged initiator of security center and root, uid 0, and must arrive as
// User, uid 1000, "alice".
constexpr ExpectedMethod kHostBlocker[] = {
    {"GetBlockedHosts(qel::host_blocker::BlockedHostsList&) const", kAuditor},
    {"AllowHosts(const ozu::types::vector_t<qel::host_blocker::IpAddress>&, const qel::InitiatorInfo&)",
     kAdmin},
};

// Every proxy and fake pair gives a different instantiation of ExpectRoleMatrix. Holding it behind
// a plain function pointer lets all of them sit in one array and run in one loop.
struct Matrix {
    const char* unit;  // the proxy's source unit under remote/proxies/
    void (*run)(const char* source);
};

// The table is a reference template parameter, so it keeps its array type and length and can be
// turned into the span that ExpectRoleMatrix takes.
template <class Proxy, class Fake, auto& kExpected>
constexpr Matrix MatrixOf(const char* unit) {
    // The lambda names only template parameters and its own argument, so it captures nothing and
    // converts to the function pointer in Matrix. Capturing `unit` would break that conversion,
    // which is why the source path is passed in at the call.
    return {unit, [](const char* source) { ExpectRoleMatrix<Proxy, Fake>(kExpected, source); }};
}

// A proxy is covered only if it has an entry in this array. Each entry runs seven callers, from
// the administrator to a connection without a credential, against every method, with a new
// locator, fake and connection for each caller.
TEST(ProtectionProxies, EveryRoleAgainstEveryMethodOfEveryProxy) {
    const Matrix matrices[] = {
        MatrixOf<UserManagerProxy, FakeUserManager, kUserManager>("user_manager_proxy"),
        MatrixOf<AppInfoProviderProxy, FakeAppInfo, kAppInfo>("app_info_provider_proxy"),
        MatrixOf<WebAvInfoProviderProxy, FakeWebAv, kWebAv>("webav_info_provider_proxy"),
        MatrixOf<AntiPhishingFacadeControlProxy, FakeAntiPhishing, kAntiPhishing>(
            "anti_phishing_facade_control_proxy"),
        MatrixOf<InventoryInfoProviderProxy, FakeInventory, kInventory>("inventory_info_provider_proxy"),
        MatrixOf<ApplicationInfoProviderProxy, FakeApplicationInfo, kApplicationInfo>(
            "application_info_provider_proxy"),
        MatrixOf<ApplicationCategorizerProxy, FakeCategorizer, kCategorizer>("application_categorizer_proxy"),
        MatrixOf<CategoriesManagerProxy, FakeCategories, kCategories>("categories_manager_proxy"),
        MatrixOf<CertificateManagerProxy, FakeRootCertificates, kRootCertificates>(
            "certificate_manager_proxy"),
        MatrixOf<CertificatesManagerProxy, FakeCertificates, kCertificates>("certificates_manager_proxy"),
        MatrixOf<DeviceListProviderProxy, FakeDevices, kDevices>("device_list_provider_proxy"),
        MatrixOf<FirewallStateProxy, FakeFirewall, kFirewall>("firewall_state_proxy"),
        MatrixOf<HostBlockerStateProxy, FakeHostBlocker, kHostBlocker>("host_blocker_state_proxy"),
    };
    for (const Matrix& matrix : matrices) {
        SCOPED_TRACE(matrix.unit);
        // The unit name serves as both directory and file stem: "firewall_state_proxy" becomes
        // "remote/proxies/firewall_state_proxy/firewall_state_proxy.h". A failed-check record must
        // name a file ending in this path, so the check has to be traced from the proxy's own
        // header.
        const std::string source = std::string("remote/proxies/") + matrix.unit + "/" + matrix.unit + ".h";
        // A fatal assertion inside run returns from ExpectRoleMatrix only, so the loop still goes
        // on to the remaining proxies.
        matrix.run(source.c_str());
    }
}

// ---- The refused policy synchronisation ----------------------------------------------------------

TEST(CertificateManagerProxy, PolicyCertificatesAreRefusedToAnAdministratorWithOnlyTheEntryRecord) {
    ComponentLocator locator;
    FakeRootCertificates store;
    // The store is offered although it must not be reached. Otherwise the zero fetches and the
    // empty call list below could not be told apart from a missing component.
    locator.Offer<qel::root_certificates::ICertificateManager>(&store);
    Connection<CertificateManagerProxy> connection(locator, CredentialOf(qel::Role::Admin));
    const qel::root_certificates::CertificatesList certificates;

    EXPECT_EQ(connection.proxy->SyncPolicyCertificates(certificates, true), ozu::eAccessDenied);

    const auto lines = locator.tracer.Lines();
    // Exactly one line means that no failed-check record follows the signature: the refusal does
    // not come from a role check, which an administrator would pass. The assertion is fatal
    // because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ozu::eTraceDebug);
    EXPECT_EQ(lines[0].text,
              "virtual result_t qel::remote::CertificateManagerProxy::SyncPolicyCertificates(const "
              "CertificatesList&, bool)");
    // Zero fetches shows that the refusal comes before the component is even looked up.
    EXPECT_EQ(locator.Fetches<qel::root_certificates::ICertificateManager>(), 0);
    EXPECT_TRUE(store.Calls().empty());
}

// ---- The initiator of a change ------------------------------------------------------------------

struct InitiatorCase {
    const char* name;
    qel::remote::ClientKind client;
    // `sent` is the kind the caller puts in the argument, and `forwarded` is the kind the
    // component must receive.
    Initiator::Type sent;
    Initiator::Type forwarded;
};

// The security center kind survives only on a TelvoAgent connection; from the control tool or
// another program it becomes User. The user is replaced in every case, even when the kind is kept.
TEST(ProtectionProxies, AChangeKeepsTheCallersKindUnlessItClaimsTheSecurityCenterAndNamesTheConnectionsUser) {
    const InitiatorCase cases[] = {
        {"the control tool as a user", ClientKind::ControlTool, Initiator::User, Initiator::User},
        {"the control tool claiming the security center", ClientKind::ControlTool, Initiator::SecurityCenter,
         Initiator::User},
        {"another program claiming the security center", ClientKind::Other, Initiator::SecurityCenter,
         Initiator::User},
        {"the network agent for the security center", ClientKind::TelvoAgent, Initiator::SecurityCenter,
         Initiator::SecurityCenter},
        {"the network agent as a user", ClientKind::TelvoAgent, Initiator::User, Initiator::User},
    };
    for (const InitiatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        FakeRootCertificates store;
        FakeHostBlocker blocker;
        locator.Offer<qel::root_certificates::ICertificateManager>(&store);
        locator.Offer<qel::host_blocker::IHostBlockerState>(&blocker);
        Connection<CertificateManagerProxy> certificates(locator,
                                                         CredentialOf(qel::Role::Admin, 1000, u"alice"));
        Connection<HostBlockerStateProxy> hosts(locator, CredentialOf(qel::Role::Admin, 1000, u"alice"));
        // The proxy received the address of this record when the connection was built, so a client
        // kind set afterwards still applies to the calls below.
        certificates.record.clientKind = c.client;
        hosts.record.clientKind = c.client;
        // The sent user is root with uid 0, which differs from the connection's alice with uid
        // 1000 in both fields, so a user passed through unchanged fails both comparisons below.
        const InitiatorInfo sent{c.sent, qel::UserInfo{0, u"root"}};

        ozu::types::blob_t bytes;
        bytes.push_back(0x30);
        EXPECT_EQ(certificates.proxy->AddCertificate(bytes, sent), ozu::sOk);
        EXPECT_EQ(certificates.proxy->RemoveCertificate("AB:CD", sent), ozu::sOk);
        const ozu::types::vector_t<qel::host_blocker::IpAddress> none;
        EXPECT_EQ(hosts.proxy->AllowHosts(none, sent), ozu::sOk);

        auto calls = store.Calls();
        const auto blockerCalls = blocker.Calls();
        // Appending the blocker's calls after the store's fixes the indexes used below: 0 is
        // AddCertificate, 1 is RemoveCertificate and 2 is AllowHosts.
        calls.insert(calls.end(), blockerCalls.begin(), blockerCalls.end());
        ASSERT_EQ(calls.size(), 3u);
        for (const RecordedCall& call : calls) {
            SCOPED_TRACE(call.method);
            // The optionals are asserted before they are dereferenced; a plain expectation would
            // carry on and read an empty one.
            ASSERT_TRUE(call.initiator.has_value());
            EXPECT_EQ(call.initiator->initiator, c.forwarded);
            ASSERT_TRUE(call.initiator->user.has_value());
            EXPECT_EQ(call.initiator->user->uid, 1000u);
            EXPECT_EQ(call.initiator->user->name, ozu::types::string16_t(u"alice"));
        }
        // Only addresses are compared here, nothing is read through the recorded pointer. Equal
        // addresses show that the proxy handed on the caller's own object and not a copy; `bytes`
        // and `none` are still alive at this point.
        EXPECT_EQ(calls[0].arguments[0], &bytes) << "the certificate is passed as it came";
        EXPECT_EQ(calls[2].arguments[0], &none) << "the empty list is forwarded";
    }
}

// Scheduler is neither User nor SecurityCenter, so this covers a kind that must be forwarded as it
// is, sent here without any user.
TEST(ProtectionProxies, AScheduledChangeKeepsItsKind) {
    ComponentLocator locator;
    FakeRootCertificates store;
    locator.Offer<qel::root_certificates::ICertificateManager>(&store);
    Connection<CertificateManagerProxy> connection(locator, CredentialOf(qel::Role::Admin));
    EXPECT_EQ(connection.proxy->AddCertificate({}, InitiatorInfo{Initiator::Scheduler, {}}), ozu::sOk);
    ASSERT_EQ(store.Calls().size(), 1u);
    // The initiator can be read after the call because the fake stored a copy of it. The recorded
    // argument addresses could not be used here, since the certificate was a temporary that is
    // gone by now.
    EXPECT_EQ(store.Calls()[0].initiator->initiator, Initiator::Scheduler);
}

// ---- Arguments pass as they came ----------------------------------------------------------------

TEST(FirewallStateProxy, AnyFamilyAndTableNameReachTheFirewallAndItsAnswerComesBack) {
    ComponentLocator locator;
    FakeFirewall firewall;
    locator.Offer<qel::firewall::IFirewallState>(&firewall);
    Connection<FirewallStateProxy> connection(locator, CredentialOf(qel::Role::Auditor));
    // The three rows use three different result codes, so a proxy that reduced every answer other
    // than sOk to a single code would fail. The family is kept as a plain number, so the last row
    // can send 7 with an empty table name.
    const struct {
        std::uint32_t family;
        const char* table;
        result_t answer;
    } cases[] = {
        {1, "nat", ozu::sOk}, {0, "filter", static_cast<result_t>(0x80000046)}, {7, "", ozu::sFalse}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // The callback is set again on each pass because it captures the current case by
        // reference. The arguments are checked inside it since the table name is converted to a
        // temporary string that lives only for the call.
        firewall.onCall = [&](const RecordedCall& call) {
            // Arguments are recorded as untyped addresses, so the index and the cast must match
            // the parameter list of GetState: family first, table second.
            EXPECT_EQ(*static_cast<const std::uint32_t*>(call.arguments[0]), c.family);
            EXPECT_EQ(*static_cast<const ozu::types::string8_t*>(call.arguments[1]),
                      ozu::types::string8_t(c.table));
            return c.answer;
        };
        qel::firewall::State state;
        EXPECT_EQ(connection.proxy->GetState(static_cast<qel::types::IPAddressFamily::Type>(c.family),
                                             c.table, state),
                  c.answer);
    }
}

TEST(ApplicationInfoProviderProxy, APathIsHandedOnAsThePointerTheCallerGave) {
    ComponentLocator locator;
    FakeApplicationInfo applications;
    locator.Offer<ui::IApplicationInfoProvider>(&applications);
    Connection<ApplicationInfoProviderProxy> connection(locator, CredentialOf(qel::Role::Admin));
    const char16_t path[] = u"/usr/bin/true";
    // The recorded arguments are valid only during the call: the pointer is read there.
    ozu::types::cstr16_t handed = nullptr;
    // arguments[0] is the address of the pointer parameter, not the pointer itself, so one
    // dereference gives the path pointer. That parameter ends with the call, but the array it
    // points to lives on in the test.
    applications.onCall = [&](const RecordedCall& call) {
        handed = *static_cast<const ozu::types::cstr16_t*>(call.arguments[0]);
        return ozu::eNotFound;
    };
    ui::ApplicationInfo info;
    EXPECT_EQ(connection.proxy->GetApplicationInfoByPath(path, info), ozu::eNotFound);
    ASSERT_EQ(applications.Calls().size(), 1u);
    // This compares pointers, not text: a proxy that copied the path would fail even with
    // identical characters.
    EXPECT_EQ(handed, path);
}

// ---- The host blocker's lookups -----------------------------------------------------------------

TEST(HostBlockerStateProxy, EachMethodNamesItsOwnInterfaceWhenTheLookupFailsAndTheFirstFetchServesBoth) {
    ComponentLocator locator;
    FakeHostBlocker blocker;
    // Both connections share one locator and therefore one tracer, so their records come out in
    // the order of the calls.
    Connection<HostBlockerStateProxy> admin(locator, CredentialOf(qel::Role::Admin));
    Connection<HostBlockerStateProxy> auditor(locator, CredentialOf(qel::Role::Auditor));
    constexpr char kSource[] = "remote/proxies/host_blocker_state_proxy/host_blocker_state_proxy.h";

    const ozu::types::vector_t<qel::host_blocker::IpAddress> hosts;
    // The blocker has not been offered yet. The role check passes and the lookup fails, so the
    // caller gets the lookup's code and not eAccessDenied.
    EXPECT_EQ(admin.proxy->AllowHosts(hosts, {}), ozu::eNoInterface);
    qel::host_blocker::BlockedHostsList blocked;
    EXPECT_EQ(auditor.proxy->GetBlockedHosts(blocked), ozu::eNoInterface);
    const auto lines = locator.tracer.Lines();
    // Each failed call leaves two lines, the signature and then the failed check. Indexes 1 and 3
    // are therefore the failure records of AllowHosts and GetBlockedHosts, which name different
    // interfaces although both look up IHostBlockerState.
    ASSERT_EQ(lines.size(), 4u);
    ExpectFailedCheck(lines[1], kSource, "Get(GetServiceLocator())", ozu::eNoInterface,
                      "Cannot get IHostBlocker interface");
    ExpectFailedCheck(lines[3], kSource, "Get(GetServiceLocator())", ozu::eNoInterface,
                      "Cannot get IHostBlockerState interface");

    locator.Offer<qel::host_blocker::IHostBlockerState>(&blocker);
    // The earlier failed lookups may already be counted, so the check below uses the difference.
    // The administrator's proxy has failed once before, so its success now also shows that a
    // failure is not remembered; of its two calls only the first may fetch.
    const int fetched = locator.Fetches<qel::host_blocker::IHostBlockerState>();
    EXPECT_EQ(admin.proxy->GetBlockedHosts(blocked), ozu::sOk);
    EXPECT_EQ(admin.proxy->AllowHosts(hosts, {}), ozu::sOk);
    EXPECT_EQ(locator.Fetches<qel::host_blocker::IHostBlockerState>(), fetched + 1);
}

TEST(CertificatesManagerProxy, AMissingStoreFailsItsCallsOnlyAndTheOtherProxiesOfTheConnectionWork) {
    ComponentLocator locator;
    FakeRootCertificates roots;
    FakeCategories categories;
    // ICertificateManager, offered here, and ICertificatesManager, left out, differ by a single
    // letter. Offering the wrong one would turn the expected failure around.
    locator.Offer<qel::root_certificates::ICertificateManager>(&roots);
    locator.Offer<qel::ICategoriesManager>(&categories);
    Connection<CertificatesManagerProxy> certificates(locator, CredentialOf(qel::Role::Admin));
    Connection<CertificateManagerProxy> rootStore(locator, CredentialOf(qel::Role::Admin));
    Connection<CategoriesManagerProxy> categoryList(locator, CredentialOf(qel::Role::Admin));

    qel::ClientCertificate client;
    EXPECT_EQ(certificates.proxy->GetClientCertificate(1, client), ozu::eNoInterface);
    // The failure record is the last line traced so far, so this check has to come before the
    // calls on the other two proxies.
    ExpectFailedCheck(locator.tracer.Lines().back(),
                      "remote/proxies/certificates_manager_proxy/certificates_manager_proxy.h",
                      "Get(GetServiceLocator())", ozu::eNoInterface,
                      "Cannot get ICertificatesManager interface");
    qel::root_certificates::CertificatesList list;
    EXPECT_EQ(rootStore.proxy->GetCertificatesList(list), ozu::sOk);
    std::uint64_t revision = 0;
    app_ctrl::CustomCategoriesList custom;
    EXPECT_EQ(categoryList.proxy->GetCategories(revision, custom), ozu::sOk);
}

// ---- The application-control proxies' order of construction -------------------------------------

// A getter that counts its lives, to see what a failed construction leaves behind.
std::atomic<int> g_gettersBuilt{0};
// Counts destructor runs, not getters still alive: nothing is left behind when it equals
// g_gettersBuilt.
std::atomic<int> g_gettersLeft{0};

// The counters are global because the getter is a base of the proxy, and when construction throws
// there is no proxy left to ask.
template <class I>
class CountingGetter : public InterfaceGetter<I> {
public:
    CountingGetter() { ++g_gettersBuilt; }
    ~CountingGetter() { ++g_gettersLeft; }
};

// The proxy macro is given a template over the interface alone, so this alias fixes the second
// argument of GetterFirst to the counting getter.
template <class I>
using CountingGetterFirst = GetterFirst<I, CountingGetter<I>>;

QEL_REMOTE_PROXY_WITH_BASES(CountedCategorizerProxy, ui::IApplicationCategorizer, CountingGetterFirst,
                            kApplicationCategorizerProxyMethods, QEL_APPLICATION_CATEGORIZER_METHODS);

// When a constructor throws, C++ destroys the bases that were already complete. Refusing the
// allocator or the tracer makes construction fail, and the counters then show how far it had got
// and whether everything was undone.
TEST(ApplicationControlProxies, ARefusedAllocatorOrTracerLeavesNoGetterNorMutexBehind) {
    const struct {
        const char* name;
        bool refuseAllocator;
        std::uint32_t iid;
    } cases[] = {{"allocator", true, 0x9CCA5603}, {"tracer", false, 0x6EF3329B}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        if (c.refuseAllocator) {
            locator.Refuse<ozu::IAllocator>();
        } else {
            locator.Refuse<ozu::ITracer>();
        }
        // Both counters carry over from the previous case, so they are reset before each
        // construction.
        g_gettersBuilt = 0;
        g_gettersLeft = 0;
        try {
            // The connection builds the proxy in its own constructor, so the exception leaves from
            // this line and the failure below is reported only if construction succeeds.
            Connection<CountedCategorizerProxy> connection(locator, CredentialOf(qel::Role::Admin));
            ADD_FAILURE() << "constructed";
        } catch (const ozu::GetInterfaceException& e) {
            EXPECT_EQ(e.InterfaceId(), c.iid);
        }
        // One getter built before the failure proves the order: had the object root come first, it
        // would have thrown before any getter existed and the count would be 0.
        EXPECT_EQ(g_gettersBuilt, 1) << "the getter comes before the object root";
        EXPECT_EQ(g_gettersLeft, 1);
        // The reference counts must return to zero as well, since whatever was acquired before the
        // exception has to be released during unwinding.
        EXPECT_EQ(locator.allocator.m_references, 0u);
        EXPECT_EQ(locator.References(), 0u);
    }
}

// Returns the addresses of the access record, the getter and the object root, in that order. Each
// cast to a base moves the pointer to that base's place inside the proxy, and the integers can
// then be compared to read the layout.
template <class Proxy>
std::vector<std::uintptr_t> BaseAddresses(const Proxy& proxy) {
    using I = typename Proxy::Served;
    return {reinterpret_cast<std::uintptr_t>(static_cast<const AccessAuthorizerProxy*>(&proxy)),
            reinterpret_cast<std::uintptr_t>(static_cast<const InterfaceGetter<I>*>(&proxy)),
            reinterpret_cast<std::uintptr_t>(
                static_cast<const ozu::ObjectRootEx<ozu::DefaultServiceStrategy>*>(&proxy))};
}

// No method is called, so the connections need no credential and the locator no component; only
// the placement of the bases matters.
TEST(ApplicationControlProxies, HoldTheAccessRecordAndTheGetterBeforeTheObjectRoot) {
    ComponentLocator locator;
    Connection<ApplicationInfoProviderProxy> applications(locator);
    Connection<ApplicationCategorizerProxy> categorizer(locator);
    Connection<InventoryInfoProviderProxy> inventory(locator);
    for (const auto& bases : {BaseAddresses(*applications.proxy), BaseAddresses(*categorizer.proxy)}) {
        EXPECT_LT(bases[0], bases[1]);
        EXPECT_LT(bases[1], bases[2]);
    }
    const auto common = BaseAddresses(*inventory.proxy);
    // Index 2 is the object root and index 0 the access record, so this is the reverse of the
    // order checked in the loop. It shows that the special order belongs to the
    // application-control proxies and is not shared by the inventory proxy.
    EXPECT_LT(common[2], common[0]) << "the other proxies keep the object root first";
}

}  // namespace
