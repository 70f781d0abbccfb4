/*
 * Checks the four proxies of the update components, each with its own fake: the access each listed
 * method needs and the failure when the component is absent. The role tests compare a table of
 * signatures with the proxy, its fake and its header's path. A last test follows an optional
 * answer through the patch approver's proxy in its three states, empty, false and true, and
 * expects the approver's own result back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "remote/proxies/update_proxies/patch_approver_proxy.h"
#include "remote/proxies/update_proxies/patch_info_provider_proxy.h"
#include "remote/proxies/update_proxies/product_update_state_provider_proxy.h"
#include "remote/proxies/update_proxies/traces_status_provider_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;

PROXY_TEST_FAKE(FakePatchApprover, qel::IPatchApprover, QEL_PATCH_APPROVER_METHODS);
PROXY_TEST_FAKE(FakePatchInfoProvider, qel::IPatchInfoProvider, QEL_PATCH_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeUpdateStateProvider, qel::IProductUpdateStateProvider,
                QEL_PRODUCT_UPDATE_STATE_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeTracesStatusProvider, qel::ITracesStatusProvider, QEL_TRACES_STATUS_PROVIDER_METHODS);

constexpr const char* kAdmin = "AdminAccess()";

// Each path is that of the header included above for the proxy, and serves both its role test and
// its missing-component test. Moving a header means changing its path here too.
constexpr char kApproverSource[] = "remote/proxies/update_proxies/patch_approver_proxy.h";
constexpr char kPatchInfoSource[] = "remote/proxies/update_proxies/patch_info_provider_proxy.h";
constexpr char kUpdateStateSource[] = "remote/proxies/update_proxies/product_update_state_provider_proxy.h";
constexpr char kTracesSource[] = "remote/proxies/update_proxies/traces_status_provider_proxy.h";

// Every method needs the administrator, the read-only ones included.
TEST(PatchApproverProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"ApprovePatch(const ozu::guid_t&, const ozu::optional_t<bool>&)", kAdmin},
        {"AcceptEula(const ozu::guid_t&)", kAdmin},
        {"AcceptIxaa(const ozu::guid_t&)", kAdmin},
        {"AcceptActiveIxaa()", kAdmin},
        {"GetApprovalInfo(qel::PatchApprovalInfo&)", kAdmin},
        {"SetApprovalInfo(const qel::PatchApprovalInfo&)", kAdmin},
    };
    ExpectRoleMatrix<PatchApproverProxy, FakePatchApprover>(kMethods, kApproverSource);
}

TEST(PatchInfoProviderProxy, EveryRoleAgainstEveryMethod) {
    // The signatures are matched as text, so the trailing const of a const method belongs to its
    // row.
    constexpr ExpectedMethod kMethods[] = {
        {"GetPatchList(ozu::types::vector_t<qel::PatchInfo>&, const string8_t&) const", kAdmin},
        {"GetActivePatch(qel::PatchInfo&) const", kAdmin},
        {"GetPreviousPatch(qel::PatchInfo&) const", kAdmin},
    };
    ExpectRoleMatrix<PatchInfoProviderProxy, FakePatchInfoProvider>(kMethods, kPatchInfoSource);
}

TEST(ProductUpdateStateProviderProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {{"GetProductUpdateState(qel::ProductUpdateState&) const", kAdmin}};
    ExpectRoleMatrix<ProductUpdateStateProviderProxy, FakeUpdateStateProvider>(kMethods, kUpdateStateSource);
}

TEST(TracesStatusProviderProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {{"IsTracingEnabled(bool&) const", kAdmin}};
    ExpectRoleMatrix<TracesStatusProviderProxy, FakeTracesStatusProvider>(kMethods, kTracesSource);
}

TEST(UpdateProxies, AMissingComponentIsNamedInTheFetchFailure) {
    ExpectMissingComponent<PatchApproverProxy>(kApproverSource, "IPatchApprover");
    ExpectMissingComponent<PatchInfoProviderProxy>(kPatchInfoSource, "IPatchInfoProvider");
    ExpectMissingComponent<ProductUpdateStateProviderProxy>(kUpdateStateSource,
                                                            "IProductUpdateStateProvider");
    ExpectMissingComponent<TracesStatusProviderProxy>(kTracesSource, "ITracesStatusProvider");
}

TEST(PatchApproverProxy, TheStatementAnswerGoesOnAsReceivedEmptyOrNot) {
    // The list lives as long as the loop, so the reference to each answer stays valid through its
    // round.
    for (const ozu::optional_t<bool>& answer :
         {ozu::optional_t<bool>(), ozu::optional_t<bool>(false), ozu::optional_t<bool>(true)}) {
        // The locator, fake and connection are new in each round; with a shared fake the recorded
        // calls would add up and the check for exactly one call would fail in the second round.
        ComponentLocator locator;
        FakePatchApprover approver;
        // The outer optional stays empty until the approver is called. In the first round it then
        // holds an inner optional that is itself empty, which is not the same state.
        std::optional<ozu::optional_t<bool>> seen;
        approver.onCall = [&](const RecordedCall& call) {
            // Copies the answer while the call is running, because the record holds only an
            // address.
            seen = *static_cast<const ozu::optional_t<bool>*>(call.arguments[1]);
            // A failure is returned on purpose: a proxy that made up its own success would not
            // give eNotFound.
            return ozu::eNotFound;
        };
        locator.Offer<qel::IPatchApprover>(&approver);
        Connection<PatchApproverProxy> connection(locator, CredentialOf(qel::Role::Admin));
        // Only the address of this identifier is compared below, so its value does not matter to
        // the test.
        const ozu::guid_t patch = ozu::GuidFromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        EXPECT_EQ(connection.proxy->ApprovePatch(patch, answer), ozu::eNotFound);
        // Stops the test when nothing was recorded, before the first call is indexed.
        ASSERT_EQ(approver.Calls().size(), 1u);
        EXPECT_EQ(approver.Calls()[0].arguments[0], &patch);
        EXPECT_EQ(seen, answer);
    }
}

}  // namespace
