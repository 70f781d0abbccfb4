#include <gtest/gtest.h>

#include "remote/proxies/product_info_proxies/productinfo_provider_proxy.h"
#include "remote/proxies/product_info_proxies/productstate_provider_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;

PROXY_TEST_FAKE(FakeProductInfoProvider, qel::IProductInfoProvider, QEL_PRODUCT_INFO_PROVIDER_METHODS);
PROXY_TEST_FAKE(FakeProductstateProvider, qel::IProductstateProvider, QEL_PRODUCTSTATE_PROVIDER_METHODS);

constexpr char kInfoSource[] = "remote/proxies/product_info_proxies/productinfo_provider_proxy.h";
constexpr char kStateSource[] = "remote/proxies/product_info_proxies/productstate_provider_proxy.h";

TEST(ProductInfoProviderProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {{"GetProductInfo(qel::ProductInfo&) const", "AdminAccess()"}};
    ExpectRoleMatrix<ProductInfoProviderProxy, FakeProductInfoProvider>(kMethods, kInfoSource);
}

TEST(ProductstateProviderProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetProductstate(qel::ProductstateInfo&) const", "AdminAccess()"}};
    ExpectRoleMatrix<ProductstateProviderProxy, FakeProductstateProvider>(kMethods, kStateSource);
}

// Each proxy of a connection fetches its own component: the information still comes while the state
// provider is missing.
TEST(ProductInfoProxies, AMissingStateProviderLeavesTheInformationAvailable) {
    ExpectMissingComponent<ProductInfoProviderProxy>(kInfoSource, "IProductInfoProvider");
    ExpectMissingComponent<ProductstateProviderProxy>(kStateSource, "IProductstateProvider");

    ComponentLocator locator;
    FakeProductInfoProvider information;
    information.onCall = [](const RecordedCall& call) {
        static_cast<qel::ProductInfo*>(const_cast<void*>(call.arguments[0]))->version = "1.0.0.0";
        return ozu::sOk;
    };
    locator.Offer<qel::IProductInfoProvider>(&information);
    const Credential admin = CredentialOf(qel::Role::Admin);
    Connection<ProductInfoProviderProxy> infoProxy(locator, admin);
    Connection<ProductstateProviderProxy> stateProxy(locator, admin);
    qel::ProductstateInfo state;
    EXPECT_EQ(stateProxy.proxy->GetProductstate(state), ozu::eNoInterface);
    qel::ProductInfo info;
    EXPECT_EQ(infoProxy.proxy->GetProductInfo(info), ozu::sOk);
    EXPECT_EQ(info.version, ozu::types::string8_t("1.0.0.0"));
}

}  // namespace
