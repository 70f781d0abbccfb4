// The client against servers of other users on the service's own watchdog socket path, which only the
// sandbox makes private: a server that is not root's is refused, one of root's is taken.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qel_common/loader/startup_data.h"
#include "tests/component/watchdog/source/common/scripted_server.h"
#include "tests/component/watchdog/source/common/test_rig.h"
#include "tests/process_manager/interfaces/sandbox_only.h"

namespace watchdog {
namespace {

using namespace watchdog::testing;
using ozu::objptr_t;

constexpr uid_t kNobody = 65534;

// A server process that listens as uid on path and registers the client that connects.
class ServerProcess {
public:
    ServerProcess(const std::string& path, uid_t uid) {
        ::unlink(path.c_str());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = AddressOf(path);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind " + path);
        }
        int ready[2];
        if (::pipe(ready) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // The peer credentials of a listening socket are those of whoever called listen.
            if ((uid != 0 && ::setuid(uid) != 0) || ::listen(listener, 4) != 0 ||
                ::write(ready[1], "", 1) != 1) {
                std::_Exit(10);
            }
            const int fd = ::accept(listener, nullptr, nullptr);
            const Message hello = Hello();
            Message request;
            const Message result = RegisterResult(2);
            if (fd < 0 || !WriteBytes(fd, &hello, sizeof hello) || !ReadMessage(fd, request) ||
                !WriteBytes(fd, &result, sizeof result)) {
                std::_Exit(11);
            }
            ReadMessage(fd, request);  // until the client hangs up
            std::_Exit(0);
        }
        ::close(listener);
        ::close(ready[1]);
        char byte;
        const bool listening = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!listening) {
            throw std::runtime_error("the server did not listen");
        }
    }
    ~ServerProcess() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

// The factory pointed at the service's own socket path, one attempt a creation.
class ClientSandboxTest : public ::testing::Test, protected FactoryRig {
protected:
    void SetUp() override {
        VORN_REQUIRE_SANDBOX();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->SetAddress(path), ozu::sOk);
        ASSERT_EQ(factory->SetConnectAttempts(1), ozu::sOk);
    }

    const ozu::types::string8_t path = qel::loader::StartupData().watchdogSocketPath;
};

TEST_F(ClientSandboxTest, AServerThatIsNotRootsIsRefused) {
    ServerProcess server(path.c_str(), kNobody);
    objptr_t<IWatchdogClient> client;
    EXPECT_EQ(Create(client), ozu::eMediaError);
    EXPECT_EQ(client, nullptr);
    EXPECT_TRUE(HasLineWith(tracer, "Watchdog server runs as user 65534, not as root: refused"));
    EXPECT_FALSE(HasLineWith(tracer, "Registered successfully"));
}

TEST_F(ClientSandboxTest, AServerOfRootsIsTaken) {
    ServerProcess server(path.c_str(), 0);
    objptr_t<IWatchdogClient> client;
    ASSERT_EQ(factory->CreateClient(kDefaultTimeout, kDefaultTimeout, kDefaultTimeout, client.Ref()),
              ozu::sOk);
    std::int32_t id = 0;
    EXPECT_EQ(client->GetId(id), ozu::sOk);
    EXPECT_EQ(id, 2);
}

}  // namespace
}  // namespace watchdog
