#include "remote/proxies/response_proxy/response_proxy.h"

#include <gtest/gtest.h>

#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using qel::remote::ResponseManagerProxy;

PROXY_TEST_FAKE(FakeResponseManager, qel::IResponseManager, QEL_RESPONSE_MANAGER_METHODS);

TEST(ResponseManagerProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"RawResponse(response::ClientId, const string8_t&)", "AdminAccess()"}};
    ExpectRoleMatrix<ResponseManagerProxy, FakeResponseManager>(
        kMethods, "remote/proxies/response_proxy/response_proxy.h");
}

TEST(ResponseManagerProxy, ExceptionsBecomeResults) {
    ExpectExceptionsBecomeResults<ResponseManagerProxy, FakeResponseManager>(0);
}

TEST(ResponseManagerProxy, TheClientAndMessageGoOnAsReceived) {
    ComponentLocator locator;
    FakeResponseManager manager;
    locator.Offer<qel::IResponseManager>(&manager);
    Connection<ResponseManagerProxy> connection(locator, CredentialOf(qel::Role::Admin));
    const ozu::types::string8_t message = "raw response";
    manager.onCall = [&](const RecordedCall& call) {
        EXPECT_EQ(*static_cast<const qel::response::ClientId*>(call.arguments[0]), 77u);
        EXPECT_EQ(call.arguments[1], &message);
        return static_cast<result_t>(0x8000004B);
    };
    EXPECT_EQ(connection.proxy->RawResponse(77, message), static_cast<result_t>(0x8000004B));
    EXPECT_EQ(manager.Calls().size(), 1u);
}

}  // namespace
