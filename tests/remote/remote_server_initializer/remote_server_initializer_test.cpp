/*
 * Runs RemoteServerInitializer against in-process fakes that a fixture offers through a
 * FakeLocator. The fakes append step names to one shared log, so a test can compare the order of
 * calls made on different objects. Initialize obtains the transport's activation, hands over the
 * carried interfaces, then has the factory make a server and starts it; destroying the initializer
 * runs the teardown, which is why many tests keep it in an inner scope. The fake server binds a
 * real Unix socket in a temporary directory, so the entry's type, its mode and leftovers at the
 * path are checked on the file system.
 */
#include "remote/remote_server_initializer/remote_server_initializer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "qel_common/transport/marshal.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel::remote {
namespace {

using namespace ozu::remoting;
using Log = std::vector<std::string>;

// Binds but never listens: the tests look at the socket's directory entry and make no connection
// to it.
class FakeServer final : public vorn_test::StackObject<IORPCServer> {
public:
    FakeServer(Log& log, std::string path) : m_log(log), m_path(std::move(path)) {}
    result_t startResult = ozu::sOk;

    // Binds the socket file as the transport's server does.
    result_t Start(IORPCServerCallback* callback, std::uint32_t flags) override {
        m_log.push_back("start");
        // A failing start returns before the callback is stored or the path is bound, so it leaves
        // no socket file for the next round of a test.
        if (OZU_FAILED(startResult)) {
            return startResult;
        }
        EXPECT_NE(callback, nullptr);
        EXPECT_EQ(flags, 0u);
        // Kept until Stop, so that HoldsCallback can tell a running server from a stopped one.
        m_callback = callback;
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; the zeroed address then keeps the
        // path terminated.
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        // bind refuses a path that already has an entry, so a leftover the initializer did not
        // remove would fail here.
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        return ozu::sOk;
    }
    result_t Stop() override {
        m_log.push_back("stop");
        m_callback.reset();
        ::close(m_fd);
        return ozu::sOk;
    }
    bool HoldsCallback() const { return static_cast<bool>(m_callback); }

private:
    Log& m_log;
    std::string m_path;
    ozu::objptr_t<IORPCServerCallback> m_callback;
    int m_fd = -1;
};

class FakeFactory final : public vorn_test::StackObject<IORPCServerFactory> {
public:
    explicit FakeFactory(Log& log) : m_log(log) {}
    result_t createResult = ozu::sOk;
    result_t startResult = ozu::sOk;  // of the servers it makes
    // Empty until a create succeeds, which lets a test tell that no server was made. The factory
    // owns the server and lends out a plain pointer, so the factory must outlive the initializer
    // that uses it.
    std::optional<FakeServer> server;
    std::string path;

    result_t CreateNonBlockingServer(const utils::anyptr_t& settings, IORPCServer** out) override {
        m_log.push_back("create");
        const ORPCServerSettings* record = settings.As<ORPCServerSettings>();
        EXPECT_NE(record, nullptr);
        // Copied into a string of its own, so the test can compare it after the call, when the
        // settings may be gone.
        path = record->path.c_str();
        EXPECT_EQ(record->callTimeoutMs, 0u);
        // Tested after the path is recorded; a failed create leaves both the server and the out
        // pointer as they were.
        if (OZU_FAILED(createResult)) {
            return createResult;
        }
        // Destroys the server of an earlier create, if there was one. The start result has to be
        // set before returning, because the caller starts the server next.
        server.emplace(m_log, path);
        server->startResult = startResult;
        *out = &*server;
        return ozu::sOk;
    }

private:
    Log& m_log;
};

class FakeActivation final : public vorn_test::StackObject<ITransportActivation> {
public:
    explicit FakeActivation(Log& log) : m_log(log) {}
    result_t Deactivate() override {
        m_log.push_back("deactivate");
        return ozu::sOk;
    }

private:
    Log& m_log;
};

// Reference counts are constant because the fixture owns the object as a member; Release must not
// delete it.
class FakeTransport final : public ITransportComponent {
public:
    explicit FakeTransport(FakeActivation& activation) : m_activation(activation) {}
    // When false, the query for the activation fails with eNoInterface, as for a transport that
    // has none.
    bool givesActivation = true;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    // Answers with a separate object, the activation, rather than with another face of the
    // transport itself.
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        if (iid == ozu::IidOf<ITransportActivation>() && givesActivation) {
            *out = static_cast<ITransportActivation*>(&m_activation);
            return ozu::sOk;
        }
        return ozu::eNoInterface;
    }

private:
    FakeActivation& m_activation;
};

// The transport's table of carried interfaces: what it was handed.
class FakeCarriedInterfaces final : public vorn_test::StackObject<ICarriedInterfaces> {
public:
    explicit FakeCarriedInterfaces(Log& log) : m_log(log) {}
    std::vector<ozu::iid_t> carried;

    result_t Carry(const InterfaceInfo* const* infos, std::uint32_t count) override {
        // Logged once per call, not per interface, so a single "carry" in the log also shows that
        // the list came in one piece.
        m_log.push_back("carry");
        for (std::uint32_t i = 0; i < count; ++i) {
            carried.push_back(infos[i]->iid);
        }
        return ozu::sOk;
    }

private:
    Log& m_log;
};

// The parameter serves only to deduce the pack; the ids come out in the order of the list, so the
// comparison covers order as well as content.
template <class... I>
std::vector<ozu::iid_t> IidsOf(InterfaceList<I...>) {
    return {ozu::IidOf<I>()...};
}

// Member order matters: the log comes before the fakes that hold a reference to it, and the
// activation before the transport that refers to it.
class RemoteServerInitializerTest : public ::testing::Test {
protected:
    RemoteServerInitializerTest() {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vorn-server-XXXXXX";
        m_directory = ::mkdtemp(pattern);
        socketPath = m_directory + "/control";
        locator.Offer<ozu::IAllocator>(&allocator);
        locator.Offer<ozu::ITracer>(&tracer);
        locator.Offer<ITransportComponent>(&transport);
        locator.Offer<ICarriedInterfaces>(&carried);
        locator.Offer<IORPCServerFactory>(&factory);
    }
    // Removes the whole tree, including socket files that a test left behind.
    ~RemoteServerInitializerTest() override { std::filesystem::remove_all(m_directory); }

    // Searches for a substring, so a test need not know the rest of the line.
    bool Traced(const std::string& text) const {
        for (const auto& line : tracer.Lines()) {
            if (line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string Directory() const { return m_directory; }

    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    Log log;
    FakeActivation activation{log};
    FakeTransport transport{activation};
    FakeFactory factory{log};
    FakeCarriedInterfaces carried{log};
    vorn_test::FakeLocator locator;
    std::string socketPath;

private:
    std::string m_directory;
};

TEST_F(RemoteServerInitializerTest, StartsOnTheSocketAndTearsDownInOrder) {
    {
        RemoteServerInitializer server(&locator);
        ASSERT_EQ(server.Initialize(socketPath.c_str()), ozu::sOk);
        EXPECT_EQ(factory.path, socketPath);
        ASSERT_TRUE(factory.server);
        EXPECT_TRUE(factory.server->HoldsCallback());
        // lstat examines the entry itself and would not follow a link.
        struct stat status {};
        ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        // The mask drops the file type and keeps the permission and special bits. bind alone would
        // give 0777 less the umask, for example 0755 with 022, so 0666 shows that the mode is set
        // explicitly.
        EXPECT_EQ(status.st_mode & 07777, 0666u);
        EXPECT_FALSE(Traced("socket file exists")) << "nothing was at the path";
    }
    // Compared after the scope has ended, so the teardown is included: the server stops before the
    // transport is deactivated.
    EXPECT_EQ(log, (Log{"carry", "create", "start", "stop", "deactivate"}));
    EXPECT_EQ(carried.carried, IidsOf(CarriedInterfaces{})) << "the product's whole list, before the server";
}

TEST_F(RemoteServerInitializerTest, AnEntryLeftAtThePathIsRemoved) {
    const std::string target = Directory() + "/target";
    std::ofstream(target) << "keep";
    const struct {
        const char* what;
        bool link;
    } cases[] = {{"stale file", false}, {"symbolic link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link) {
            // symlink fails when the name is taken, hence the unlink that ends each round.
            ASSERT_EQ(::symlink(target.c_str(), socketPath.c_str()), 0);
        } else {
            std::ofstream(socketPath) << "stale";
        }
        {
            RemoteServerInitializer server(&locator);
            ASSERT_EQ(server.Initialize(socketPath.c_str()), ozu::sOk);
            EXPECT_TRUE(Traced("socket file exists"));
            struct stat status {};
            ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0);
            // With the link case this proves that the link was replaced: had it survived, lstat
            // would report a link.
            EXPECT_TRUE(S_ISSOCK(status.st_mode));
            EXPECT_TRUE(std::filesystem::is_regular_file(target)) << "the link's target stays";
        }
        ::unlink(socketPath.c_str());
    }
}

// unlink cannot remove a directory, so Initialize gives up before it reaches the factory.
TEST_F(RemoteServerInitializerTest, ADirectoryAtThePathFailsTheStart) {
    std::filesystem::create_directory(socketPath);
    RemoteServerInitializer server(&locator);
    EXPECT_EQ(server.Initialize(socketPath.c_str()), ozu::eFail);
    EXPECT_TRUE(Traced("Cannot unlink socket " + socketPath));
    EXPECT_FALSE(factory.server) << "no server is created";
    EXPECT_TRUE(std::filesystem::is_directory(socketPath));
}

TEST_F(RemoteServerInitializerTest, FailingStepsReturnTheirResult) {
    const struct {
        const char* what;
        result_t create;
        result_t start;
        const char* trace;
    } cases[] = {
        {"create", ozu::eOutOfMemory, ozu::sOk, "Cannot create non blocking server"},
        {"start", ozu::sOk, ozu::eAccessDenied,
         "(server->Start(callback, 0)),(OZU_SUCCEEDED(_result)) failed: "
         "result = 0x80000045 (Access denied)Cannot start server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by both rounds, so the log and both results are set anew in each.
        log.clear();
        factory.createResult = c.create;
        factory.startResult = c.start;
        {
            RemoteServerInitializer server(&locator);
            // Expects the result of the first step that fails: eOutOfMemory for "create", and
            // eAccessDenied for "start", where create is sOk.
            EXPECT_EQ(server.Initialize(socketPath.c_str()), OZU_FAILED(c.create) ? c.create : c.start);
        }
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_EQ(std::count(log.begin(), log.end(), "stop"), 0) << "a server that failed is not kept";
        // The activation was already held when the step failed, so destroying the initializer
        // still has to give it back.
        EXPECT_EQ(log.back(), "deactivate");
    }
}

TEST_F(RemoteServerInitializerTest, MissingTransportThrowsAndMissingFactoryFails) {
    {
        transport.givesActivation = false;
        RemoteServerInitializer server(&locator);
        EXPECT_THROW((void)server.Initialize(socketPath.c_str()), std::runtime_error);
        // Restored because the second locator below offers the same transport.
        transport.givesActivation = true;
    }
    EXPECT_TRUE(log.empty()) << "no activation was held";

    // Starts without the carried interfaces and the factory; adding the former later moves the
    // failure on to the next step.
    vorn_test::FakeLocator withoutFactory;
    withoutFactory.Offer<ozu::IAllocator>(&allocator);
    withoutFactory.Offer<ozu::ITracer>(&tracer);
    withoutFactory.Offer<ITransportComponent>(&transport);
    {
        // A transport that cannot be told what it carries could answer no call: no server starts.
        RemoteServerInitializer server(&withoutFactory);
        EXPECT_EQ(server.Initialize(socketPath.c_str()), ozu::eNoInterface);
        EXPECT_TRUE(Traced("Cannot hand the carried interfaces to the transport"));
        // Checked while the initializer is alive, as its teardown would log "deactivate".
        EXPECT_EQ(log, (Log{})) << "no server was asked for";
    }
    withoutFactory.Offer<ICarriedInterfaces>(&carried);
    RemoteServerInitializer server(&withoutFactory);
    EXPECT_EQ(server.Initialize(socketPath.c_str()), ozu::eNoInterface);
    EXPECT_TRUE(
        Traced("(ozu::GetInterface(GetServiceLocator(), factory.Ref())),(OZU_SUCCEEDED(_result)) failed: "
               "result = 0x80000001 (Interface not supported)Cannot create orpc server factory"));
}

TEST_F(RemoteServerInitializerTest, AdmissionGuardsUnixListenersOnlyWhileRegistered) {
    // Admission refuses every connection of a listener that is not the control socket (here: it has
    // no start-up data at all), so an accepted connection shows whether it is registered.
    const std::string otherPath = Directory() + "/other";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, otherPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The backlog lets connect complete before accept is called, so one thread can play both
    // sides. A refusal shows as a negative descriptor from accept.
    const auto acceptOne = [&] {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const int fd = ::accept(listener, nullptr, nullptr);
        ::close(client);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    };
    {
        RemoteServerInitializer server(&locator);
        EXPECT_TRUE(acceptOne()) << "not registered before Initialize";
        ASSERT_EQ(server.Initialize(socketPath.c_str()), ozu::sOk);
        // The initializer was never told of this listener: once registered, admission acts on a
        // plain accept elsewhere in the process.
        EXPECT_FALSE(acceptOne());
    }
    // Registration must end with the initializer, or it would go on refusing connections on
    // unrelated listeners in this process.
    EXPECT_TRUE(acceptOne()) << "withdrawn by the teardown";
    ::close(listener);
}

}  // namespace
}  // namespace qel::remote
