/*
 * Runs Connection over real Unix stream sockets and checks what it returns or throws and the exact
 * texts it traces. ConnectionTest wraps one end of a ready socket pair and drives the other end
 * with raw send and recv, so that cut, damaged and late messages can be produced byte by byte.
 * SocketTest starts from unopened connections and takes them through Listen, Connect and Accept on
 * a socket file in a scratch folder. Each fixture hands its own recording tracer to its
 * connections, and the tests read the trace back by level.
 */
#include "component/watchdog/source/common/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/exception/get_error_info.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "component/watchdog/source/common/exception.h"
#include "ozu/trace/recording_tracer.h"
#include "product_bl/net_mark/connect_mark.h"
#include "tests/component/watchdog/source/common/test_rig.h"

namespace watchdog {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::TextsAt;

// A connection over one end of a socket pair; the test writes and reads the other end raw.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        // Changes this end alone. The peer end stays blocking, which lets PeerRead wait for its
        // bytes.
        ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
        // From here ends[0] is left to the connection; TearDown closes just the peer end.
        connection = std::make_shared<Connection>(&tracer, std::make_shared<System>(), ends[0]);
        m_peer = ends[1];
    }
    void TearDown() override {
        // -1 means that SetUp never got as far as the pair or that ClosePeer has already run.
        if (m_peer >= 0) {
            ::close(m_peer);
        }
    }

    void PeerWrite(const void* bytes, std::size_t size) {
        // With MSG_NOSIGNAL a write to a closed socket returns an error instead of killing the
        // test process with SIGPIPE.
        ASSERT_EQ(::send(m_peer, bytes, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
    }
    Message PeerRead() {
        Message message;
        // MSG_WAITALL gathers the whole message even if the stream delivers it in pieces. The
        // check is an EXPECT because ASSERT macros compile only in functions returning void.
        EXPECT_EQ(::recv(m_peer, &message, sizeof message, MSG_WAITALL),
                  static_cast<ssize_t>(sizeof message));
        return message;
    }
    void ClosePeer() {
        ::close(m_peer);
        // Keeps TearDown from closing the same number again, which could by then belong to another
        // descriptor.
        m_peer = -1;
    }
    // For tests that don't look at the time of arrival.
    ReceiveResult Receive(Message& message) {
        SteadyTime at;
        return connection->Receive(message, at);
    }
    std::vector<std::string> Errors() const { return TextsAt(tracer, ozu::eTraceError); }

    // Declared before the connection, which is given its address: members are destroyed in reverse
    // order, so the tracer outlives the fixture's reference to the connection.
    ozu::RecordingTracer tracer;
    std::shared_ptr<Connection> connection;

private:
    int m_peer = -1;
};

TEST_F(ConnectionTest, NothingWaitingGivesNothingAndNoTrace) {
    Message message;
    EXPECT_EQ(Receive(message), ReceiveResult::NOTHING);
    EXPECT_TRUE(tracer.Lines().empty());
}

TEST_F(ConnectionTest, APeerThatClosedGivesNothing) {
    ClosePeer();
    Message message;
    EXPECT_EQ(Receive(message), ReceiveResult::NOTHING);
    // The end of a stream can be read again and again, so a second call must give the same answer.
    // Between messages it is no error; APeerThatClosesInsideAMessageFailsAtOnce shows the other
    // case.
    EXPECT_EQ(Receive(message), ReceiveResult::NOTHING);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ConnectionTest, AReceivedMessageIsTracedWithItsTime) {
    const Message sent = MakeMessage(MessageType::HELLO, {{HELLO_VERSION, 2}});
    PeerWrite(&sent, sizeof sent);
    Message message;
    SteadyTime at;
    const SteadyTime before = Clock::now();
    ASSERT_EQ(connection->Receive(message, at), ReceiveResult::RECEIVED);
    // Compares all 40 bytes, the checksum included.
    EXPECT_EQ(std::memcmp(&message, &sent, sizeof sent), 0);
    EXPECT_GE(at, before);
    // The trace ends with the same time that Receive gave back in at. HELLO_SUBVERSION shows 0
    // because MakeMessage zeroes the parameters it is not given.
    EXPECT_EQ(TextsAt(tracer, ozu::eTraceInfo),
              std::vector<std::string>{"=> Message IN {type:HELLO, HELLO_VERSION:2, HELLO_SUBVERSION:0} " +
                                       FormatDuration(at)});
}

TEST_F(ConnectionTest, ACutMessageTimesOutAndIsCompletedByTheNextReceive) {
    const Message sent = MakeMessage(MessageType::PONG, {{PONG_ACTIVITY_NUMBER, 77}});
    // Half of the 40-byte message: the type and the first four parameters (4 + 4 * 4 = 20).
    PeerWrite(&sent, 20);
    Message message;
    const auto start = Clock::now();
    EXPECT_EQ(Receive(message), ReceiveResult::FAILED);
    const auto waited = Clock::now() - start;
    // The lower bound proves that Receive waited for the rest; the upper one leaves room for a
    // slow machine.
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 1s);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Socket data receive timeout", "Can not receive message"}));

    // Bytes 20 to 39. They make a valid message only if the half read before the timeout was kept,
    // so a caller may go on receiving after this failure.
    PeerWrite(reinterpret_cast<const char*>(&sent) + 20, 20);
    ASSERT_EQ(Receive(message), ReceiveResult::RECEIVED);
    EXPECT_EQ(std::memcmp(&message, &sent, sizeof sent), 0);
    // Nothing is left over: the two halves were taken as one message.
    EXPECT_EQ(Receive(message), ReceiveResult::NOTHING);
}

TEST_F(ConnectionTest, APeerThatClosesInsideAMessageFailsAtOnce) {
    const Message sent = MakeMessage(MessageType::PING);
    PeerWrite(&sent, 20);
    ClosePeer();
    Message message;
    const auto start = Clock::now();
    EXPECT_EQ(Receive(message), ReceiveResult::FAILED);
    // The end of the stream is noticed without waiting out the 100 ms that a merely slow peer is
    // given.
    EXPECT_LT(Clock::now() - start, 100ms);
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"Socket data receive failed. Reason: Connection reset by peer",
                                        "Can not receive message"}));
    // Unlike after a timeout, the half message no longer counts: the closed stream now looks like
    // one that ended between messages.
    EXPECT_EQ(Receive(message), ReceiveResult::NOTHING);
}

TEST_F(ConnectionTest, AFlippedBitIsRefusedAndTheNextMessageReadFine) {
    Message bad = MakeMessage(MessageType::CHILD_DOWN, {{CHILD_DOWN_MARK, 3}});
    // Turns the mark 3 into 0x103 (259) after the checksum was computed, so the two no longer
    // agree.
    bad.params[CHILD_DOWN_MARK] ^= 0x100;
    const Message good = MakeMessage(MessageType::PING);
    // Both messages are queued before the first Receive. The bad one must be consumed to its last
    // byte, or the second read would start in the wrong place.
    PeerWrite(&bad, sizeof bad);
    PeerWrite(&good, sizeof good);
    Message message;
    EXPECT_EQ(Receive(message), ReceiveResult::FAILED);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Message checksum error", "Can not receive message"}));
    ASSERT_EQ(Receive(message), ReceiveResult::RECEIVED);
    EXPECT_EQ(TypeOf(message), MessageType::PING);
}

TEST_F(ConnectionTest, SendFixesTheChecksumAndSendsTheWholeMessage) {
    Message message = MakeMessage(MessageType::PONG, {{PONG_ACTIVITY_NUMBER, 5}});
    const Message expected = message;
    // A wrong value on purpose: Send must replace it, in the caller's message as well as on the
    // wire.
    message.checksum = 0x12345678;
    SteadyTime at;
    ASSERT_TRUE(connection->Send(message, at));
    EXPECT_EQ(message.checksum, expected.checksum);
    const Message received = PeerRead();
    EXPECT_EQ(std::memcmp(&received, &expected, sizeof expected), 0);
    // A single line at this level shows that the 40 bytes left in one piece.
    EXPECT_EQ(TextsAt(tracer, ozu::eTracePrint),
              std::vector<std::string>{"Sent 40 bytes of message with size 40"});
    EXPECT_EQ(
        TextsAt(tracer, ozu::eTraceInfo),
        std::vector<std::string>{"<= Message OUT {type:PONG, PONG_ACTIVITY_NUMBER:5} " + FormatDuration(at)});
}

TEST_F(ConnectionTest, ASendThePeerDoesNotTakeTimesOut) {
    // Fill what the socket buffers hold while the peer reads nothing.
    const int fd = connection->GetSocket();
    // A small send buffer fills after a few blocks.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::vector<char> block(4096);
    // Ends because the socket is non-blocking: with the buffer full, send returns -1 instead of
    // waiting. On a blocking socket this loop would hang.
    while (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
    Message message = MakeMessage(MessageType::PING);
    SteadyTime at;
    const auto start = Clock::now();
    EXPECT_FALSE(connection->Send(message, at));
    EXPECT_GE(Clock::now() - start, 100ms);
    // The cause is traced first, then the operation that failed with the message it concerned.
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"Socket data send timeout", "Can not send message {type:PING}"}));
}

TEST_F(ConnectionTest, AClosedConnectionRefusesToSendOrReceive) {
    connection->Close();
    EXPECT_EQ(connection->GetSocket(), -1);
    EXPECT_EQ(TextsAt(tracer, ozu::eTraceDebug), std::vector<std::string>{"Connection closed"});
    // Closing twice is allowed and traces nothing more, so the count below stays at 1.
    connection->Close();
    EXPECT_EQ(tracer.Lines().size(), 1u);

    Message message = MakeMessage(MessageType::PING);
    SteadyTime at;
    EXPECT_FALSE(connection->Send(message, at));
    EXPECT_EQ(Receive(message), ReceiveResult::FAILED);
    // Each refused call adds two errors, the cause and then the operation, and both calls land in
    // the same list.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Connection not opened", "Can not send message {type:PING}",
                                                  "Connection not opened", "Can not receive message"}));
    // The recorded text carries a prefix with the socket number, which TextsAt leaves out. After
    // Close the number is -1.
    EXPECT_EQ(tracer.Lines().back().text, "connection {socket:-1}: Can not receive message");
}

// Counts the notifications that reach it.
class Listener : public IConnectionListener {
public:
    void OnConnectionNotified() override { ++notified; }
    int notified = 0;
};

TEST_F(ConnectionTest, NotifyListenerReachesALiveListenerOnly) {
    // No listener has been set yet; the call must simply do nothing.
    connection->NotifyListener();
    auto listener = std::make_shared<Listener>();
    connection->SetListener(listener);
    connection->NotifyListener();
    EXPECT_EQ(listener->notified, 1);
    // Takes the test's strong reference out of listener and drops it at the end of this statement,
    // leaving just the weak one.
    const std::weak_ptr<Listener> gone = std::exchange(listener, nullptr);
    connection->NotifyListener();
    // Expired means that the connection holds no strong reference: whoever sets a listener must
    // keep it alive.
    EXPECT_TRUE(gone.expired());
}

// Connections over real sockets in a scratch folder.
class SocketTest : public ::testing::Test {
protected:
    // A connection without a socket (-1), to be opened by Listen, Connect or Accept.
    std::shared_ptr<Connection> Make() { return std::make_shared<Connection>(&tracer, system, -1); }
    std::vector<std::string> Errors() const { return TextsAt(tracer, ozu::eTraceError); }

    ozu::RecordingTracer tracer;
    ISystemPtr system = std::make_shared<System>();
    testing::ScratchFolder scratch;
    // The order of these members matters: folder is built from scratch, and path from folder.
    const std::string folder = scratch.Path();
    const std::string path = folder + "/wd.sock";
};

TEST_F(SocketTest, ConnectTakesAddressesOfOneTo107Bytes) {
    struct Case {
        std::string address;
        bool attempted;
    };
    // Pads the folder to the exact limit: with a folder of 20 bytes, 20 + 1 + 86 = 107. The folder
    // itself must be shorter than 107 bytes, or the unsigned subtraction wraps around.
    const std::string longest = folder + "/" + std::string(kMaxAddressLength - folder.size() - 1, 'a');
    ASSERT_EQ(longest.size(), 107u);
    const Case cases[] = {{"", false}, {longest + "b", false}, {longest, true}};
    for (const Case& c : cases) {
        tracer.SetThreshold(ozu::eTracePrint);
        const auto connection = Make();
        EXPECT_FALSE(connection->Connect(c.address));
        // The address is checked before a socket is created, so a refused one leaves the
        // connection unopened. An accepted one gets as far as the system's connect, which fails
        // because no such file exists.
        EXPECT_EQ(connection->IsOpened(), c.attempted) << c.address;
        const std::vector<std::string> errors = Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), c.attempted ? "Can't connect to peer. Reason: No such file or directory"
                                             : "Wrong socket address format '" + c.address + "'");
    }
}

TEST_F(SocketTest, AFailedConnectKeepsTheSocketUntilClosed) {
    const auto connection = Make();
    EXPECT_FALSE(connection->Connect(path));
    EXPECT_TRUE(connection->IsOpened());
    // Refused because of the socket left by the first attempt, not because of the path: a retry
    // needs Close first.
    EXPECT_FALSE(connection->Connect(path));
    EXPECT_EQ(Errors().back(), "Connection already opened");
    connection->Close();
    EXPECT_FALSE(connection->IsOpened());
}

TEST_F(SocketTest, AServerListensAcceptsAndKnowsItsPeer) {
    const auto listening = Make();
    listening->Listen(path);
    const auto client = Make();
    // Succeeds before anyone calls Accept, since the kernel queues the connection on the listening
    // socket. That lets one thread play both sides.
    ASSERT_TRUE(client->Connect(path));
    EXPECT_NE(::fcntl(client->GetSocket(), F_GETFL) & O_NONBLOCK, 0);
    // The client's socket survives an exec, while the listening one is closed by it.
    EXPECT_EQ(::fcntl(client->GetSocket(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(listening->GetSocket(), F_GETFD) & FD_CLOEXEC, 0);

    const auto served = Make();
    ASSERT_TRUE(served->Accept(listening));
    EXPECT_NE(::fcntl(served->GetSocket(), F_GETFL) & O_NONBLOCK, 0);
    pid_t pid = 0;
    // The identifier arrives through the argument even though the call returns false, so the
    // result must not be read as success or failure. Both ends belong to this process, hence its
    // own pid.
    EXPECT_FALSE(served->GetPeerProcessId(pid));
    EXPECT_EQ(pid, ::getpid());

    Message hello = MakeMessage(MessageType::HELLO, {{HELLO_VERSION, 2}});
    SteadyTime at;
    ASSERT_TRUE(served->Send(hello, at));
    Message received;
    ASSERT_EQ(client->Receive(received, at), ReceiveResult::RECEIVED);
    EXPECT_EQ(TypeOf(received), MessageType::HELLO);

    const std::vector<std::string> info = TextsAt(tracer, ozu::eTraceInfo);
    // Compares the first three lines; the message traces after them contain times.
    EXPECT_EQ(std::vector<std::string>(info.begin(), info.begin() + 3),
              (std::vector<std::string>{"Listening to " + path + " ...", "Connected to " + path,
                                        "Connection accepted"}));
    EXPECT_EQ(TextsAt(tracer, ozu::eTraceDebug).back(),
              "Peer process identifier: " + std::to_string(::getpid()));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(SocketTest, ListenAndAcceptThrowOnTheirStateAndFailures) {
    const auto closed = Make();
    try {
        Make()->Accept(closed);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The text is attached as Boost error information, so it is read from there and not from
        // what().
        EXPECT_EQ(*boost::get_error_info<Exception::Description>(e), "Connection not opened");
    }
    pid_t pid = 0;
    EXPECT_THROW(closed->GetPeerProcessId(pid), Exception);

    // A bad address is thrown as a plain std::string, which a handler for std::exception would not
    // catch. 108 bytes is one over the limit.
    try {
        Make()->Listen(std::string(108, 'x'));
        ADD_FAILURE() << "no exception";
    } catch (const std::string& text) {
        EXPECT_EQ(text, "Wrong socket address format '" + std::string(108, 'x') + "'");
    }

    try {
        Make()->Listen(folder + "/missing/wd.sock");
        ADD_FAILURE() << "no exception";
    } catch (const SystemError& e) {
        // System failures carry the error code as well as the text.
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_STREQ(e.what(), "Can't bind socket for listening. Reason: No such file or directory");
    }

    const auto listening = Make();
    listening->Listen(path);
    // A connection that already has a socket can neither listen again nor, as below, accept into
    // itself.
    EXPECT_THROW(listening->Listen(path), Exception);
    // A second server on the same file: the file is not removed, so binding fails.
    EXPECT_THROW(Make()->Listen(path), SystemError);
    EXPECT_THROW(listening->Accept(listening), Exception);

    const auto nobodyWaiting = Make();
    // The listening socket does not block, so an empty queue returns false at once with a traced
    // error. It does not throw, and the accepting connection stays unopened.
    EXPECT_FALSE(nobodyWaiting->Accept(listening));
    EXPECT_FALSE(nobodyWaiting->IsOpened());
    EXPECT_EQ(Errors().back(), "Can't accept connection. Reason: Resource temporarily unavailable");
}

TEST_F(SocketTest, ConnectGoesThroughTheServiceConnectThatMarksTheSocket) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "setting SO_MARK needs CAP_NET_ADMIN";
    }
    const auto listening = Make();
    listening->Listen(path);
    qel::net_mark::SetConnectMark(0x4B000000u);
    const auto client = Make();
    const bool connected = client->Connect(path);
    // Cleared before the assertion, which would leave the test on failure with the mark still set
    // for later connects.
    qel::net_mark::SetConnectMark(std::nullopt);
    ASSERT_TRUE(connected);
    std::uint32_t mark = 0;
    socklen_t length = sizeof mark;
    // Reads the mark back from the kernel, so the test sees what was really set on the socket.
    ASSERT_EQ(::getsockopt(client->GetSocket(), SOL_SOCKET, SO_MARK, &mark, &length), 0);
    EXPECT_EQ(mark, 0x4B000000u);
}

}  // namespace
}  // namespace watchdog
