#include <gtest/gtest.h>

#include <utility>

#include "remote/proxies/quarantine_proxies/antimalware_remote_io_proxy.h"
#include "remote/proxies/quarantine_proxies/qb_storage_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using qel::remote::AntimalwareRemoteIoProxy;
using qel::remote::QBStorageProxy;

PROXY_TEST_FAKE(FakeQbStorage, threats::IQbStorage, QEL_QB_STORAGE_METHODS);
PROXY_TEST_FAKE(FakeRemoteIo, antimalware::IRemoteIo, QEL_REMOTE_IO_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr char kStorageSource[] = "remote/proxies/quarantine_proxies/qb_storage_proxy.h";
constexpr char kRemoteIoSource[] = "remote/proxies/quarantine_proxies/antimalware_remote_io_proxy.h";

TEST(QBStorageProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetObjectRemoteIo(threats::QbObjectID, antimalware::IRemoteIo**, threats::ThreatInfo&)", kAdmin}};
    ExpectRoleMatrix<QBStorageProxy, FakeQbStorage>(kMethods, kStorageSource);
}

TEST(AntimalwareRemoteIoProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetSize(file_size_t&)", kAdmin},
        {"SeekRead(file_offset_t, uint32_t, ozu::types::blob_t&)", kAdmin},
    };
    ExpectRoleMatrix<AntimalwareRemoteIoProxy, FakeRemoteIo>(kMethods, kRemoteIoSource);
}

TEST(QuarantineProxies, AMissingComponentIsNamedInTheFetchFailure) {
    ExpectMissingComponent<QBStorageProxy>(kStorageSource, "threats::IQbStorage");
    ExpectMissingComponent<AntimalwareRemoteIoProxy>(kRemoteIoSource, "antimalware::IRemoteIo");
}

struct OutPointerCase {
    const char* name;
    std::uint32_t role;
    result_t expected;
    bool written;
};

// A denied call leaves the caller's pointer as it was; an allowed one hands back the storage's own
// object, record and result, with no reference taken or dropped on the way.
TEST(QBStorageProxy, TheReadObjectIsTheStoragesOwnAndADeniedCallWritesNothing) {
    const OutPointerCase cases[] = {
        {"auditor", qel::Role::Auditor, ozu::eAccessDenied, false},
        {"user", qel::Role::User, ozu::eAccessDenied, false},
        {"admin", qel::Role::Admin, static_cast<result_t>(0x80000059), true},
    };
    for (const OutPointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        FakeQbStorage storage;
        FakeRemoteIo io;
        storage.onCall = [&](const RecordedCall& call) {
            io.AddRef();
            **static_cast<antimalware::IRemoteIo** const*>(call.arguments[1]) = &io;
            static_cast<threats::ThreatInfo*>(const_cast<void*>(call.arguments[2]))->detectName = "Test-File";
            return static_cast<result_t>(0x80000059);
        };
        locator.Offer<threats::IQbStorage>(&storage);
        Connection<QBStorageProxy> connection(locator, CredentialOf(c.role));
        antimalware::IRemoteIo* const sentinel = reinterpret_cast<antimalware::IRemoteIo*>(0x10);
        antimalware::IRemoteIo* received = sentinel;
        threats::ThreatInfo info;
        EXPECT_EQ(connection.proxy->GetObjectRemoteIo(77, &received, info), c.expected);
        EXPECT_EQ(received, c.written ? &io : sentinel);
        EXPECT_EQ(info.detectName, ozu::types::string8_t(c.written ? "Test-File" : ""));
        EXPECT_EQ(locator.Fetches<threats::IQbStorage>(), c.written ? 1 : 0);
        if (c.written) {
            EXPECT_EQ(io.Release(), 0u);
        }
    }
}

TEST(AntimalwareRemoteIoProxy, OffsetAndCountReachTheComponentUncheckedAndAUsersBlobStays) {
    ComponentLocator locator;
    FakeRemoteIo io;
    std::pair<std::uint64_t, std::uint32_t> seen;
    io.onCall = [&](const RecordedCall& call) {
        seen = {*static_cast<const std::uint64_t*>(call.arguments[0]),
                *static_cast<const std::uint32_t*>(call.arguments[1])};
        return static_cast<result_t>(0x8000005E);
    };
    locator.Offer<antimalware::IRemoteIo>(&io);
    Connection<AntimalwareRemoteIoProxy> admin(locator, CredentialOf(qel::Role::Admin));
    ozu::types::blob_t data;
    for (const auto& sent : {std::pair<std::uint64_t, std::uint32_t>{0, 0}, {~0ull, ~0u}}) {
        EXPECT_EQ(admin.proxy->SeekRead(sent.first, sent.second, data), static_cast<result_t>(0x8000005E));
        EXPECT_EQ(seen, sent);
        EXPECT_EQ(io.Calls().back().arguments[2], &data);
    }
    Connection<AntimalwareRemoteIoProxy> user(locator, CredentialOf(qel::Role::User));
    data.push_back(1);
    EXPECT_EQ(user.proxy->SeekRead(0, 16, data), ozu::eAccessDenied);
    EXPECT_EQ(data.size(), 1u);
    EXPECT_EQ(io.Calls().size(), 2u);
}

}  // namespace
