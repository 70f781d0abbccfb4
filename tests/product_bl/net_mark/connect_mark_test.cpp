/*
 * Checks a connect that first puts a configured mark on the socket and refuses to connect if that
 * fails. Each test gets a listening UNIX socket in its own temporary folder, sets or clears the
 * mark with SetConnectMark and then connects. The mark is state outside the fixture, so TearDown
 * clears it for the next test.
 */
#include "product_bl/net_mark/connect_mark.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A listening UNIX-domain socket in a scratch folder; connects to it go through our connect.
class ConnectMarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/connect_mark_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::memset(&m_address, 0, sizeof m_address);
        m_address.sun_family = AF_UNIX;
        std::strcpy(m_address.sun_path, (m_folder + "/socket").c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address), 0);
        // Nobody accepts these connections. They succeed by waiting in the queue, so a test must
        // not open more than the backlog holds.
        ASSERT_EQ(::listen(m_listener, 4), 0);
    }
    void TearDown() override {
        qel::net_mark::SetConnectMark(std::nullopt);
        ::close(m_listener);
        std::system(("rm -rf " + m_folder).c_str());
    }

    // The result of connect and the mark the socket carries afterwards.
    std::pair<int, std::uint32_t> Connect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
        // Zero also stands for a socket without a mark, and it stays if the option cannot be read.
        std::uint32_t mark = 0;
        socklen_t length = sizeof mark;
        ::getsockopt(fd, SOL_SOCKET, SO_MARK, &mark, &length);
        ::close(fd);
        return {result, mark};
    }

    std::string m_folder;
    sockaddr_un m_address{};
    int m_listener = -1;
};

TEST_F(ConnectMarkTest, MarksTheSocketBeforeConnecting) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "setting SO_MARK needs CAP_NET_ADMIN";
    }
    qel::net_mark::SetConnectMark(0x4B000000u);
    EXPECT_EQ(Connect(), (std::pair<int, std::uint32_t>{0, 0x4B000000u}));
    qel::net_mark::SetConnectMark(std::nullopt);
    EXPECT_EQ(Connect(), (std::pair<int, std::uint32_t>{0, 0u}));
}

// The child keeps the loss of root and the changed mark out of the test process. It reports
// through its exit code: 0 for the expected refusal, 10 if root could not be dropped, 11 for any
// other outcome. _Exit skips the fixture's TearDown, which would delete the folder the parent
// still uses.
TEST_F(ConnectMarkTest, DoesNotConnectASocketThatCannotBeMarked) {
    // In a child that has dropped root, so that SO_MARK is refused.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) {
            std::_Exit(10);
        }
        qel::net_mark::SetConnectMark(7u);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
        // Saved at once, because the getpeername call below sets errno itself when it fails.
        const int error = errno;
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        // An unconnected socket has no peer, so a failure here proves that the connect was not
        // carried out before the error.
        const bool connected = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
        std::_Exit(result == -1 && error == EPERM && !connected ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ConnectMarkTest, UnmarkedConnectsPassStraightThrough) {
    qel::net_mark::SetConnectMark(std::nullopt);
    EXPECT_EQ(Connect().first, 0);
    // Same folder, but no socket of that name, so the plain connect error must come through
    // unchanged.
    sockaddr_un missing = m_address;
    std::strcpy(missing.sun_path, (m_folder + "/none").c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&missing), sizeof missing), -1);
    EXPECT_EQ(errno, ENOENT);
    ::close(fd);
}

}  // namespace
