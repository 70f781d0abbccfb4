/*
 * Drives ServerCallback through a connection's start and end against fakes and checks which
 * locator the connection is left with. A test first leaves an admitted peer on its thread with
 * Admit, OnEstablished takes that peer and binds a UserAwareProxy to the connection's access
 * control, and OnClosed unbinds it. Admission therefore has to be repeated before each connection
 * that should succeed. Outcomes are read from the returned code, from the fake access control and
 * from the recorded trace, where a proxy's FinalRelease line shows that it was destroyed.
 */
#include "remote/server_callback/server_callback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ozu/trace/recording_tracer.h"
#include "qel_common/tools/resident_pages/work_activity.h"
#include "remote/peer_admission/accept_callback.h"
#include "remote/remote_auth/access_record.h"
#include "remote/user_aware_proxy/user_aware_proxy.h"
#include "remote/userrole_provider/user_role_provider_interface.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel::remote {
namespace {

using ozu::remoting::IORPCConnectionAccessControl;

// The server side of one connection: keeps the bound locator as the transport would.
class FakeAccessControl final : public vorn_test::StackObject<IORPCConnectionAccessControl> {
public:
    // What SetServiceLocator answers; a test sets a failure code here to play a transport that
    // refuses the locator.
    result_t result = ozu::sOk;
    // Counts refused calls and unbinding calls too, so 0 means the callback never reached the
    // access control.
    int calls = 0;
    ozu::objptr_t<ozu::IServiceLocator> bound;

    result_t SetServiceLocator(ozu::IServiceLocator* locator) override {
        ++calls;
        // A refused locator gets no reference here, so it dies as soon as the callback lets go of
        // it. A null locator passed with a good result empties bound, which is how an unbinding
        // shows.
        if (OZU_SUCCEEDED(result)) {
            bound = locator;
        }
        return result;
    }
};

// Lives on the test's stack, so its reference counts are constants and never delete it. The object
// has to outlive the callback's use of it.
class FakeConnection final : public ozu::IORPCConnection {
public:
    // When false, QueryInterface answers eNoInterface and null for the access control, as a
    // connection without that interface would.
    bool hasAccessControl = true;
    FakeAccessControl accessControl;

    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        if (iid == ozu::IidOf<IORPCConnectionAccessControl>() && hasAccessControl) {
            *out = static_cast<IORPCConnectionAccessControl*>(&accessControl);
            // The access control is a member and lives exactly as long as the connection, so no
            // reference is counted.
            return ozu::sOk;
        }
        *out = nullptr;
        return ozu::eNoInterface;
    }
    result_t IsConnected(bool& connected) override {
        connected = true;
        return ozu::sOk;
    }
    result_t GetServiceLocator(ozu::IServiceLocator**) override { return ozu::eNotImplemented; }
    result_t SetCallTimeout(std::uint32_t) override { return ozu::sOk; }
    // The connection gives no credentials, so the uid behind a role in these tests can come only
    // from what admission left on the thread.
    result_t GetPeerCredentials(std::uint32_t&, std::uint32_t&, std::uint32_t&) override {
        return ozu::eNotImplemented;
    }
    result_t Close() override { return ozu::sOk; }
};

class ServerCallbackTest : public ::testing::Test {
protected:
    ServerCallbackTest() {
        // CreateInstance gets its allocator and tracer from the locator, so both are offered
        // before the callback is created.
        locator.Offer<ozu::IAllocator>(&allocator);
        locator.Offer<ozu::ITracer>(&tracer);
        EXPECT_EQ(ozu::CreateInstance(&locator, callback.Ref()), ozu::sOk);
    }

    // What admission leaves on this thread for a peer it admitted, with the groups it read.
    static void Admit(std::uint32_t uid, std::int32_t pid, ClientKind kind = ClientKind::ControlTool,
                      std::shared_ptr<const tools::ProductGroups> groups = nullptr) {
        // ucred holds pid, uid and gid in that order, the reverse of this method's first two
        // parameters: Admit(0, 4242) stores {4242, 0, 0}, which is root with process 4242.
        g_lastUcred = ucred{pid, uid, 0};
        MarkPeerAdmitted(kind, std::move(groups));
    }

    // The role the bound locator's role provider answers, or the refusal.
    static result_t RoleOf(const FakeConnection& connection, Role::Type& role) {
        // Goes the way a remote caller would, from the locator to the provider to the role. If the
        // provider cannot be had, role is left untouched. Callers check that bound is set first.
        ozu::objptr_t<IUserRoleProvider> provider;
        const result_t result = ozu::GetInterface(connection.accessControl.bound, provider.Ref());
        return OZU_FAILED(result) ? result : provider->GetCurrentUserRole(role);
    }

    // Counts over the whole test, since the recorded lines are never cleared. It matches the
    // traced signature exactly, so renaming the class, its namespace or the method makes the count
    // 0.
    std::size_t LocatorsDestroyed() const {
        std::size_t count = 0;
        for (const auto& line : tracer.Lines()) {
            count += line.text == "void qel::remote::UserAwareProxy::FinalRelease()";
        }
        return count;
    }

    // The callback is declared last and so destroyed first, while the locator, tracer and
    // allocator it was created with still exist.
    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    ozu::objptr_t<ServerCallback> callback;
};

TEST_F(ServerCallbackTest, EachConnectionGetsItsOwnLocatorWithItsPeersRoles) {
    FakeConnection root;
    FakeConnection stranger;
    Admit(0, 4242);
    ASSERT_EQ(callback->OnEstablished(&root), ozu::sOk);
    Admit(4000000000u, 4343);  // no user database entry
    // A peer without a role is no error for the callback: it answers sOk and leaves the connection
    // without a locator.
    ASSERT_EQ(callback->OnEstablished(&stranger), ozu::sOk);

    ASSERT_TRUE(root.accessControl.bound);
    Role::Type role{};
    EXPECT_EQ(RoleOf(root, role), ozu::sOk);
    EXPECT_EQ(role, Role::Admin) << "root in no product group";
    // A peer without a role gets no locator: the transport refuses its first call unread.
    EXPECT_FALSE(stranger.accessControl.bound);
    EXPECT_EQ(stranger.accessControl.calls, 0);
    // The one destroyed is the stranger's, dropped once no role was found. Root's is still held by
    // its access control.
    EXPECT_EQ(LocatorsDestroyed(), 1u);

    // Unbinding drops the last reference to root's locator, which raises the count from 1 to 2.
    EXPECT_EQ(callback->OnClosed(&root), ozu::sOk);
    EXPECT_FALSE(root.accessControl.bound);
    EXPECT_EQ(LocatorsDestroyed(), 2u);
}

// The groups passed to Admit decide the role, even for root. With no groups root is Admin, as the
// test above shows; listed as an auditor it becomes Auditor, and listed in novorn it gets no
// locator although the first list names it as well.
TEST_F(ServerCallbackTest, RolesComeFromTheGroupsAdmissionRead) {
    const struct {
        const char* what;
        tools::ProductGroups groups;
        bool bound;
        // Compared only when bound is true; the refused case carries an empty value.
        Role::Type role;
    } cases[] = {
        {"root listed as an auditor", tools::ProductGroups({}, {}, {"root"}, {}), true, Role::Auditor},
        {"root listed in novorn", tools::ProductGroups({"root"}, {}, {}, {"root"}), false, Role::Type{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConnection connection;
        Admit(0, 4242, ClientKind::ControlTool, std::make_shared<const tools::ProductGroups>(c.groups));
        ASSERT_EQ(callback->OnEstablished(&connection), ozu::sOk);
        ASSERT_EQ(static_cast<bool>(connection.accessControl.bound), c.bound);
        if (c.bound) {
            Role::Type role{};
            EXPECT_EQ(RoleOf(connection, role), ozu::sOk);
            EXPECT_EQ(role, c.role);
        }
    }
}

TEST_F(ServerCallbackTest, TheConnectionsRecordKeepsTheKindAdmissionFound) {
    for (const ClientKind kind : {ClientKind::TelvoAgent, ClientKind::ControlTool, ClientKind::Other}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FakeConnection connection;
        Admit(0, 4242, kind);
        ASSERT_EQ(callback->OnEstablished(&connection), ozu::sOk);
        ASSERT_TRUE(connection.accessControl.bound);
        // The downcast holds because the callback binds a UserAwareProxy. Binding another locator
        // type would make it undefined behaviour, so this line must change together with the
        // callback.
        auto* bound = static_cast<UserAwareProxy*>(connection.accessControl.bound.get());
        EXPECT_EQ(bound->GetAccessRecord().clientKind, kind);
        EXPECT_EQ(callback->OnClosed(&connection), ozu::sOk);
    }
}

// One admission serves one connection: OnEstablished takes the mark, and without a mark it answers
// eAccessDenied before it touches the access control.
TEST_F(ServerCallbackTest, AConnectionWithoutAdmittedPeerIsRefused) {
    FakeConnection first;
    Admit(0, 4242);
    ASSERT_EQ(callback->OnEstablished(&first), ozu::sOk);

    // The next connection on this thread finds the first one's credentials taken, never reused.
    FakeConnection second;
    EXPECT_EQ(callback->OnEstablished(&second), ozu::eAccessDenied);
    EXPECT_EQ(second.accessControl.calls, 0);
    EXPECT_FALSE(second.accessControl.bound);
    EXPECT_EQ(tracer.Lines().back().level, ozu::eTraceError);

    // A refusal by admission clears the mark as well.
    Admit(0, 4242);
    ClearPeerAdmitted();
    EXPECT_EQ(callback->OnEstablished(&second), ozu::eAccessDenied);
}

TEST_F(ServerCallbackTest, ConnectionsWithoutAccessControlServeNoLocator) {
    FakeConnection connection;
    connection.hasAccessControl = false;
    Admit(0, 1);
    EXPECT_EQ(callback->OnEstablished(&connection), ozu::sOk);
    EXPECT_EQ(callback->OnClosed(&connection), ozu::sOk);
    EXPECT_EQ(connection.accessControl.calls, 0);
    ucred peer{};
    ClientKind kind{};
    // The peer must be taken on this path as well. Left on the thread, it would pass for the peer
    // of the next connection there.
    EXPECT_FALSE(TakeAdmittedPeer(peer, kind)) << "the admitted peer was taken all the same";
}

TEST_F(ServerCallbackTest, FailingBindLeavesNoLocatorAlive) {
    FakeConnection connection;
    connection.accessControl.result = ozu::eAccessDenied;
    Admit(0, 1);
    EXPECT_EQ(callback->OnEstablished(&connection), ozu::eAccessDenied);
    // The fake kept no reference after its refusal, so the proxy is already gone when
    // OnEstablished returns.
    EXPECT_EQ(LocatorsDestroyed(), 1u);
    EXPECT_NE(tracer.Lines().size(), 0u);
    bool traced = false;
    for (const auto& line : tracer.Lines()) {
        // Searches all lines instead of the last one, because the destroyed proxy writes a trace
        // line of its own.
        traced |=
            line.text.find(
                "(accessControl->SetServiceLocator(proxy)),(OZU_SUCCEEDED(_result)) failed: result = "
                "0x80000045 (Access denied)Cannot set orpc connection service locator") != std::string::npos;
    }
    EXPECT_TRUE(traced);

    EXPECT_EQ(callback->OnClosed(&connection), ozu::eAccessDenied) << "the unbinding fails the same way";
}

TEST_F(ServerCallbackTest, ClosingAConnectionThatNeverGotALocatorStillUnbinds) {
    FakeConnection connection;
    EXPECT_EQ(callback->OnClosed(&connection), ozu::sOk);
    // The one call is the unbinding, made although nothing was bound before.
    EXPECT_EQ(connection.accessControl.calls, 1);
    EXPECT_EQ(callback->OnTimeout(), ozu::sOk);
}

TEST_F(ServerCallbackTest, AnswersItsTwoInterfacesOnly) {
    void* out = nullptr;
    EXPECT_EQ(callback->QueryInterface(0xE4AEBDC9, &out), ozu::sOk);
    // A successful query hands out a counted reference. Without this release the callback would
    // outlive the locator and tracer of the fixture.
    static_cast<ozu::IObject*>(out)->Release();
    EXPECT_EQ(callback->QueryInterface(0, &out), ozu::sOk);
    static_cast<ozu::IObject*>(out)->Release();
    // This is the id under which UserAwareProxy gives itself. The pointer still holds the previous
    // answer here, so the null below proves that a refusal overwrites it.
    EXPECT_EQ(callback->QueryInterface(0x84B5BC07, &out), ozu::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

// Counts the connections the callback reports as the service's work.
class CountingActivity final : public vorn_test::StackObject<IWorkActivity> {
public:
    void WorkBegan() noexcept override { ++open; }
    void WorkEnded() noexcept override { --open; }
    // Starts minus ends: 1 while one connection is served, 0 when all are closed, negative if an
    // end came without a start.
    int open = 0;
};

// The fixture creates its callback without an IWorkActivity on offer, so this test builds its own,
// with the activity offered before CreateInstance.
TEST(ServerCallbackActivity, AConnectionIsWorkFromItsStartUntilItIsClosedAndARefusedOneIsNone) {
    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    CountingActivity activity;
    locator.Offer<ozu::IAllocator>(&allocator);
    locator.Offer<ozu::ITracer>(&tracer);
    locator.Offer<IWorkActivity>(&activity);
    ozu::objptr_t<ServerCallback> callback;
    ASSERT_EQ(ozu::CreateInstance(&locator, callback.Ref()), ozu::sOk);

    FakeConnection admitted;
    g_lastUcred = ucred{4242, 0, 0};
    MarkPeerAdmitted(ClientKind::ControlTool, nullptr);
    ASSERT_EQ(callback->OnEstablished(&admitted), ozu::sOk);
    EXPECT_EQ(activity.open, 1);
    // Without admitted credentials the transport drops the connection and never reports it closed.
    FakeConnection unadmitted;
    ASSERT_EQ(callback->OnEstablished(&unadmitted), ozu::eAccessDenied);
    // No OnClosed follows a refusal, so work still counted for the refused connection would stay
    // open for good.
    EXPECT_EQ(activity.open, 1);
    EXPECT_EQ(callback->OnClosed(&admitted), ozu::sOk);
    EXPECT_EQ(activity.open, 0);
}

}  // namespace
}  // namespace qel::remote
