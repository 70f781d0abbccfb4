/*
 * Runs OzuRemoteAuth against a real UNIX listener with faked services and a scripted checker, with
 * this process as both server and client. Most tests connect, accept and call OnAccept by hand,
 * then read the outcome from four places: the result, the admitted peer, the published events and
 * the trace. Child processes supply connections where the limits are tested, because this
 * process's own are not counted. The last tests register a callback and call plain accept, to see
 * how the interposer turns a result into a descriptor or an error. Events and trace lines pile up
 * within a test, so loops clear what they compare.
 */
#include "remote/peer_admission/ozu_remote_auth.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <fstream>

#include "remote/peer_admission/accept_callback.h"
#include "remote/remote_auth/access_record.h"
#include "tests/remote/peer_admission/admission_fixture.h"
#include "tests/remote/peer_admission/fake_checker.h"

namespace qel::remote {
namespace {

using types::AdditionalName;
using vorn_test::Field;

// Far more than the few connections opened here, so the limits decide nothing unless a test passes
// its own.
constexpr OzuRemoteAuthSettings kLimits{100, 40};

// Adds the scripted checker and the self-connection to the shared fixture. Each test gets a new
// instance, and so a checker directory of its own.
class OzuRemoteAuthTest : public vorn_test::AdmissionFixture {
protected:
    // Connects this process to the control socket and decides on the connection.
    result_t AdmitSelf(OzuRemoteAuth& auth) {
        // Connecting to a listening UNIX stream socket completes as soon as the connection is
        // queued, without waiting for accept, so one thread can play both ends. It also makes this
        // process the peer whose credentials are read.
        const int client = vorn_test::Connect(SocketPath());
        const int accepted = AcceptKept(listener.Get());
        const result_t result = auth.OnAccept(listener.Get(), accepted);
        ::close(client);
        return result;
    }

    // Starts with exit status 0, so the signature check passes unless a test sets another status.
    vorn_test::FakeChecker checker;
};

// The script's exit status is the only difference between the rows: 0 must admit and publish
// nothing, 1 must refuse and publish one critical event.
TEST_F(OzuRemoteAuthTest, OtherProgramIsAdmittedByTheCheckersVerdict) {
    const struct {
        const char* status;
        result_t result;
        bool admitted;
    } cases[] = {{"0", ozu::sOk, true}, {"1", ozu::eFail, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        checker.SetStatus(c.status);
        publisher.events.clear();
        // Cleared so that the pid compared below can only come from this row's decision.
        g_lastUcred = {};
        const auto auth = MakeAuth(kLimits, checker.Checker());
        EXPECT_EQ(AdmitSelf(*auth), c.result);

        // The script records its own path before the arguments, hence the program as first
        // element. Order and spelling of the options are part of the check.
        const std::vector<std::string> expected = {checker.Program(), "--signature-type", "pmv-with-filename",
                                                   "--single_file", "/usr/bin/true"};
        EXPECT_EQ(checker.Arguments(), expected);
        EXPECT_NE(Traced(ozu::eTraceDebug).find("Check signature for /usr/bin/true"), std::string::npos);
        ucred peer{};
        // Starts as a kind other than the expected one, so finding Other below proves that the
        // call wrote it.
        ClientKind kind = ClientKind::TelvoAgent;
        EXPECT_EQ(TakeAdmittedPeer(peer, kind), c.admitted);
        EXPECT_EQ(g_lastUcred.pid, ::getpid()) << "the peer credentials are read in any case";
        if (c.admitted) {
            EXPECT_EQ(kind, ClientKind::Other) << "/usr/bin/true is no client of the product's";
            EXPECT_EQ(peer.pid, ::getpid());
            EXPECT_EQ(peer.uid, ::getuid());
            EXPECT_TRUE(publisher.events.empty());
        } else {
            EXPECT_NE(Traced(ozu::eTraceError).find("Cannot check signature"), std::string::npos);
            // Stops the test on a wrong count, since the first element is read next.
            ASSERT_EQ(publisher.events.size(), 1u);
            const Event& event = publisher.events[0];
            EXPECT_EQ(event.type, types::EventName::IntegrityCheckFailed);
            EXPECT_EQ(event.dangerLevel, types::DangerLevel::Critical);
            EXPECT_EQ(event.initiator, types::Initiator::Product);
            EXPECT_FALSE(event.user);
            EXPECT_EQ(Field(event, AdditionalName::FileName), "/usr/bin/true");
        }
        EXPECT_FALSE(TakeAdmittedPeer(peer, kind)) << "the admitted peer is taken once";
    }
}

// The first refusal runs the checker, the second must be answered from memory. Both use the same
// auth object.
TEST_F(OzuRemoteAuthTest, AProgramKnownToFailIsRefusedWithoutAnotherCheck) {
    checker.SetStatus("1");
    const auto auth = MakeAuth(kLimits, checker.Checker());
    EXPECT_EQ(AdmitSelf(*auth), ozu::eFail);
    ASSERT_FALSE(checker.Arguments().empty());
    // The script creates the file of arguments on each run, so with the old one gone an empty list
    // later means that no second run took place.
    checker.ForgetArguments();
    // Within the limits or not, the same program is refused at once, and the refusal is not stored again.
    const vorn_test::ConnectedChild open(SocketPath());
    AcceptKept(listener.Get());
    EXPECT_EQ(AdmitSelf(*auth), ozu::eFail);
    EXPECT_TRUE(checker.Arguments().empty()) << "the unchanged program was checked again";
    // Counting the open child would leave this line in the trace. Its absence shows that a
    // remembered refusal is answered before the connections are looked through.
    EXPECT_EQ(Traced(ozu::eTraceInfo).find("There is unknow connected client"), std::string::npos)
        << "the connections were counted";
    // Two refusals leave one event: the first is published, the second only adds to the number
    // given in the trace.
    EXPECT_EQ(publisher.events.size(), 1u);
    EXPECT_NE(Traced(ozu::eTraceInfo).find("not stored again within a minute: 2 refusals"),
              std::string::npos);
}

// The program itself is in order; only a library it has mapped lies in a directory that others can
// write to. That is enough to refuse, and it must happen before the signature check.
TEST_F(OzuRemoteAuthTest, WritableMappedFileRefusesAndPublishesTheRejection) {
    const std::string open = Directory() + "/open";
    // The mode is set by a separate chmod because the umask would cut it down at creation.
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);
    const std::string library = open + "/libpeer.so";
    std::ofstream(library) << "x";
    parser.mapped = {"/usr/bin/true", library};
    parser.exePath = "/usr/bin/true";

    const auto auth = MakeAuth(kLimits, checker.Checker());
    // A different result from that of a failed signature, which is eFail.
    EXPECT_EQ(AdmitSelf(*auth), ozu::eProhibited);
    EXPECT_TRUE(checker.Arguments().empty()) << "no signature check after the permission refusal";
    ucred peer{};
    ClientKind kind{};
    EXPECT_FALSE(TakeAdmittedPeer(peer, kind));
    ASSERT_EQ(publisher.events.size(), 1u);
    const Event& event = publisher.events[0];
    EXPECT_EQ(event.type, types::EventName::RemoteConnectionRejected);
    EXPECT_EQ(event.dangerLevel, types::DangerLevel::Critical);
    EXPECT_EQ(event.initiator, types::Initiator::Product);
    EXPECT_EQ(event.id, 0);
    EXPECT_EQ(Field(event, AdditionalName::Reason), "InvalidPermissions");
    // Names the writable directory and not the library inside it, while the process field keeps
    // the program.
    EXPECT_EQ(Field(event, AdditionalName::Path), open);
    EXPECT_EQ(Field(event, AdditionalName::Process), "/usr/bin/true");
    EXPECT_NE(
        Traced(ozu::eTraceError)
            .find("Path '" + open +
                  "' has non-root write permissions. Non-root user can change the peer process executable. "
                  "Reject connection from '/usr/bin/true'."),
        std::string::npos);
}

// The decision starts from the listener's address, so a connection to any other listener is
// refused before a checker run or an event.
TEST_F(OzuRemoteAuthTest, OnlyTheControlSocketIsAdmitted) {
    const std::string otherPath = Directory() + "/other";
    const int other = vorn_test::Listen(otherPath);
    const int client = vorn_test::Connect(otherPath);
    const int accepted = AcceptKept(other);
    const auto auth = MakeAuth(kLimits, checker.Checker());
    EXPECT_EQ(auth->OnAccept(other, accepted), ozu::eFail);
    EXPECT_NE(Traced(ozu::eTraceError).find("Unknown listen UDS socket path: \"" + otherPath + "\""),
              std::string::npos);

    // A listener of another family is not the control socket either; it is refused without a trace.
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel pick a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(tcp, 1), 0);
    const std::size_t linesBefore = tracer.Lines().size();
    // The accepted descriptor is still the UNIX connection from above; only the listener has
    // changed, so the refusal must rest on the listener.
    EXPECT_EQ(auth->OnAccept(tcp, accepted), ozu::eFail);
    EXPECT_EQ(tracer.Lines().size(), linesBefore + 1) << "only the signature line";
    EXPECT_TRUE(checker.Arguments().empty());
    EXPECT_TRUE(publisher.events.empty());
    ::close(tcp);
    ::close(client);
    ::close(other);
}

// Services are offered one at a time, and each call must fail at the first one still absent.
TEST_F(OzuRemoteAuthTest, MissingServicesRefuseWithTheirResult) {
    vorn_test::FakeLocator bare;
    bare.Offer<ozu::IAllocator>(&allocator);
    bare.Offer<ozu::ITracer>(&tracer);
    const auto auth =
        ozu::objptr_t<OzuRemoteAuth>(ozu::detail::ObjectImpl<OzuRemoteAuth, ozu::abi_v2_allocator>::Create(
                                         &bare, kLimits, checker.Checker()),
                                     false);
    EXPECT_EQ(AdmitSelf(*auth), ozu::eNoInterface);
    // The trace quotes the failing expression as it stands in the source, so renaming a variable
    // there changes this text.
    EXPECT_NE(
        Traced(ozu::eTraceError)
            .find("(ozu::GetInterface(GetServiceLocator(), "
                  "startupDataProvider.Ref())),(OZU_SUCCEEDED(_result)) "
                  "failed: result = 0x80000001 (Interface not supported)Cannot get IStartupDataProvider "
                  "interface"),
        std::string::npos);
    // The auth object stays the same. A service offered after its creation is found by the next
    // call, which then gets as far as the parser.
    bare.Offer<IStartupDataProvider>(&startup);
    EXPECT_EQ(AdmitSelf(*auth), ozu::eNoInterface);
    EXPECT_NE(Traced(ozu::eTraceError).find("Cannot get procfs::IParser interface"), std::string::npos);
    EXPECT_TRUE(checker.Arguments().empty());
}

// With two connections open, a limit of 2 refuses because 2 is not below 2, and a limit of 3
// admits. The refusal must come without a checker run, so the limit is tested before the
// signature.
TEST_F(OzuRemoteAuthTest, OpenConnectionsOfOtherProcessesCountAgainstTheLimit) {
    // Root in no product group is an administrator: two open connections reach a limit of two.
    const vorn_test::ConnectedChild first(SocketPath());
    const vorn_test::ConnectedChild second(SocketPath());
    AcceptKept(listener.Get());
    AcceptKept(listener.Get());
    const struct {
        std::uint32_t adminLimit;
        result_t result;
        bool checked;
    } cases[] = {{2, ozu::eProhibited, false}, {3, ozu::sOk, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adminLimit);
        // Otherwise the file from an earlier row could pass for a run of this one.
        checker.ForgetArguments();
        const auto auth = MakeAuth({100, c.adminLimit}, checker.Checker());
        EXPECT_EQ(AdmitSelf(*auth), c.result);
        EXPECT_EQ(!checker.Arguments().empty(), c.checked);
    }
    EXPECT_NE(Traced(ozu::eTraceInfo).find("Admin uds limit is reached"), std::string::npos);
    EXPECT_NE(Traced(ozu::eTraceInfo).find("There is unknow connected client: \"/usr/bin/true\""),
              std::string::npos);

    ConnectionsStatistics statistics;
    GroupsContext groups(&tracer);
    const auto auth = MakeAuth(kLimits, checker.Checker());
    ASSERT_EQ(auth->FillConnectionsStatistics(groups, parser, startup.data.socketPath, -1, statistics),
              ozu::sOk);
    EXPECT_EQ(statistics.fromAdmins, 2u) << "the listener and this process's own connections are left out";
    EXPECT_EQ(statistics.fromUsers, 0u);
}

TEST_F(OzuRemoteAuthTest, ConnectionWhosePeerHasGoneIsNotCounted) {
    // Held by pointer so that this child can be ended in the middle of the test while the other
    // lives on.
    auto gone = std::make_unique<vorn_test::ConnectedChild>(SocketPath());
    const vorn_test::ConnectedChild staying(SocketPath());
    // Both are accepted while their processes still run, so the service holds two connections when
    // one peer goes. The count must then be 1.
    AcceptKept(listener.Get());
    AcceptKept(listener.Get());
    gone.reset();  // its process ended; the service still holds its end of the connection

    ConnectionsStatistics statistics;
    GroupsContext groups(&tracer);
    const auto auth = MakeAuth(kLimits, checker.Checker());
    ASSERT_EQ(auth->FillConnectionsStatistics(groups, parser, startup.data.socketPath, -1, statistics),
              ozu::sOk);
    EXPECT_EQ(statistics.fromAdmins, 1u);
}

// A failed lookup of the user gives the lesser role and not an error. Root is the contrast: Admin
// without being in a product group.
TEST_F(OzuRemoteAuthTest, UnknownUidIsANonAdministrator) {
    GroupsContext groups(&tracer);
    EXPECT_EQ(groups.GetRoles(0), Role::Admin);
    EXPECT_FALSE(groups.IsAdmin(4000000000u));
    EXPECT_EQ(groups.GetRoles(4000000000u), Role::User);
    EXPECT_NE(Traced(ozu::eTraceInfo)
                  .find("There is no user name for UID \"4000000000\". Lets consider it is as non-admin "
                        "user. Error: "),
              std::string::npos);
}

// The interposer asks the registered callback about UNIX-domain connections only.
class CountingCallback final : public vorn_test::StackObject<IAcceptCallback> {
public:
    // What the next call answers; a test sets it before registering the callback.
    result_t result = ozu::sOk;
    int calls = 0;
    result_t OnAccept(int, int) override {
        ++calls;
        return result;
    }
};

// Takes the callback out again at the end of the scope, also when an ASSERT leaves the test early.
// Declare it after the callback it registers, so that it is destroyed first and no dangling
// pointer stays registered.
class RegisteredCallback {
public:
    explicit RegisteredCallback(IAcceptCallback* callback) { SetAcceptCallback(callback); }
    ~RegisteredCallback() { SetAcceptCallback(nullptr); }
};

// Any result that counts as success lets the connection through, sFalse as well as sOk. The row
// without a callback carries a failing result to show that it plays no part.
TEST_F(OzuRemoteAuthTest, InterposerResetsWhatTheCallbackRefuses) {
    const struct {
        const char* what;
        bool registered;
        result_t result;
        bool accepted;
    } cases[] = {
        {"no callback", false, ozu::eFail, true},
        {"admitted", true, ozu::sOk, true},
        {"admitted with a positive result", true, ozu::sFalse, true},
        {"refused", true, ozu::eProhibited, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingCallback callback;
        callback.result = c.result;
        std::optional<RegisteredCallback> registration;
        if (c.registered) {
            registration.emplace(&callback);
        }
        // The client has sent its first bytes: a refused connection resets it.
        const int client = vorn_test::Connect(SocketPath());
        ASSERT_EQ(::write(client, "x", 1), 1);
        // Makes sure that the error compared below was set by this accept.
        errno = 0;
        const int fd = ::accept(listener.Get(), nullptr, nullptr);
        EXPECT_EQ(callback.calls, c.registered ? 1 : 0);
        char byte;
        if (c.accepted) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::write(fd, "y", 1), 1);
            EXPECT_EQ(::read(client, &byte, 1), 1);
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, EACCES);
            // Closing a UNIX socket with unread data resets the other end. Had the client sent
            // nothing, this read would return 0, a plain end of file, and not fail.
            EXPECT_EQ(::read(client, &byte, 1), -1);
            EXPECT_EQ(errno, ECONNRESET);
        }
        ::close(client);
    }
}

TEST_F(OzuRemoteAuthTest, InterposerLeavesNetworkListenersAlone) {
    CountingCallback callback;
    // The callback would refuse if it were asked, so an open descriptor below is further proof
    // that it was not.
    callback.result = ozu::eProhibited;
    const RegisteredCallback registration(&callback);
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Fetches the port chosen by the kernel, which the client needs in order to connect.
    ASSERT_EQ(::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(tcp, 1), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int fd = ::accept(tcp, nullptr, nullptr);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(callback.calls, 0);
    ::close(fd);
    ::close(client);
    ::close(tcp);
}

}  // namespace
}  // namespace qel::remote
