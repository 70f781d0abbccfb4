/*
 * Checks a watchdog client from both ends: by the results of its calls and trace lines, and by the
 * messages a scripted server receives on a Unix socket in a scratch folder. Creation tests hand
 * the server one script per connection, create clients through the factory, and call Finish before
 * they read what the server received or take its connections. Tests of a running client register
 * it during set-up and then write raw messages into the server's end of the socket, so what waits
 * for the client is settled before the call under test. The last two tests do without a server and
 * use the client object and the module entry directly.
 */
#include "component/watchdog/source/common/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "component/watchdog/source/common/client_factory.h"
#include "tests/component/watchdog/source/common/scripted_server.h"
#include "tests/component/watchdog/source/common/test_rig.h"

namespace watchdog {
namespace {

using namespace std::chrono_literals;
using namespace watchdog::testing;
using Clock = std::chrono::steady_clock;
using ozu::objptr_t;

// The factory pointed at a socket in a scratch folder, with short pauses between attempts.
class ClientTest : public ::testing::Test, protected FactoryRig {
protected:
    // The pause between attempts is in milliseconds; 10 keeps the tests that provoke a retry
    // short. The number of attempts stays at the factory's default, which the tests below rely on
    // being two.
    void SetUp() override {
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->SetAddress(ozu::types::string8_t(path.c_str())), ozu::sOk);
        ASSERT_EQ(factory->SetConnectInterval(10), ozu::sOk);
    }

    // The qualified name is needed: a plain TextsAt would find this member, which takes no tracer.
    std::vector<std::string> TextsAt(std::int32_t level) const { return testing::TextsAt(tracer, level); }
    // Compares whole texts at exactly this level, so a line that carries a "wdclient {...}: "
    // prefix is not found by its ending alone.
    bool Traced(std::int32_t level, const std::string& text) const {
        const std::vector<std::string> texts = TextsAt(level);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // The time a creation took that failed as it should.
    Clock::duration FailedCreation() {
        objptr_t<IWatchdogClient> client;
        const auto start = Clock::now();
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(Create(client), ozu::eMediaError);
        const auto waited = Clock::now() - start;
        EXPECT_EQ(client, nullptr);
        return waited;
    }

    // Must stay declared before `path`, whose initializer reads it; members are initialized in the
    // order of their declaration.
    ScratchFolder folder;
    const std::string path = folder.Path() + "/wd.sock";
};

// The form with four timeouts. Its 1000, 5000, kDefaultTimeout and 7000 land in places 2, 3, 4 and
// 6 of the request; places 0, 1 and 5 get the defaults kNoId, 0 and 1.
TEST_F(ClientTest, RegistersWithTheTimeoutsTheCallerChose) {
    ScriptedServer server(path, {Registering(3)});
    objptr_t<IWatchdogClient> client;
    ASSERT_EQ(factory->CreateClient(1000, 5000, kDefaultTimeout, 7000, client.Ref()), ozu::sOk);
    server.Finish();

    ASSERT_EQ(server.Received().size(), 1u);
    const Message& request = server.Received()[0];
    EXPECT_EQ(TypeOf(request), MessageType::REGISTER);
    // The whole array is compared, so the last place, which this form does not fill, has to go out
    // as 0.
    EXPECT_EQ(request.params,
              (std::array<std::uint32_t, 8>{kNoId, 0, 1000, 5000, kDefaultTimeout, 1, 7000, 0}));

    std::int32_t id = 0;
    EXPECT_EQ(client->GetId(id), ozu::sOk);
    EXPECT_EQ(id, 3);
    std::uint64_t socket = 0;
    EXPECT_EQ(client->GetSocket(socket), ozu::sOk);
    // Descriptors 0 to 2 are the standard streams, so a real connection is expected above them.
    EXPECT_GT(socket, 2u);
    EXPECT_TRUE(Traced(ozu::eTraceInfo, "Watchdog client created"));
    // The line is rebuilt from the id the server gave and the socket the client reports. It is
    // looked up among the lines of all levels, since the level is not what matters here.
    const std::string name = "wdclient {id:3, pid:" + std::to_string(::getpid()) +
                             ", socket:" + std::to_string(socket) + "}: Registered successfully";
    const auto lines = tracer.Lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.text == name; }),
              lines.end());
}

// Two clients register one after the other, and the server plays its scripts in that order. The
// long form sets places 0 and 1 (7 and 9) and turns the flag in place 5 off; the three-timeout
// form leaves them at kNoId, 0 and 1.
TEST_F(ClientTest, TheOtherCreateClientFormsFillInTheirDefaults) {
    ScriptedServer server(path, {Registering(1), Registering(2)});
    objptr_t<IWatchdogClient> first;
    objptr_t<IWatchdogClient> second;
    ASSERT_EQ(factory->CreateClient(7, 9, 0, 3000, 0, false, first.Ref()), ozu::sOk);
    ASSERT_EQ(factory->CreateClient(0, 3000, 4000, second.Ref()), ozu::sOk);
    server.Finish();
    ASSERT_EQ(server.Received().size(), 2u);
    // A pong timeout of 0 turns the activity timeout off as well.
    EXPECT_EQ(server.Received()[0].params, (std::array<std::uint32_t, 8>{7, 9, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(server.Received()[1].params, (std::array<std::uint32_t, 8>{kNoId, 0, 0, 0, 4000, 1, 0, 0}));
}

// One way for a server to spoil a registration: the script its first connection plays, and the
// exact line the client must trace for it at `level`.
struct RefusedServer {
    const char* what;
    Script script;
    std::int32_t level;
    std::string trace;
};

// The first connection plays the faulty script and the second registers the client as 8. Creation
// therefore succeeds only if the client gives up the first connection and spends its second
// attempt on a new one.
TEST_F(ClientTest, AnAttemptThatTheServerSpoilsIsRetriedOnANewConnection) {
    // A good registration is HELLO with version 2, REGISTER from the client, then a result with an
    // id and no error. The cases break it at different steps; those with Expecting take the
    // client's REGISTER first, so that the fault lies in the answer and not in the greeting.
    const RefusedServer cases[] = {
        {"other version",
         {Step::Sending(Hello(3))},
         ozu::eTraceError,
         "Wrong server version: 3. Should be 2."},
        {"ping first",
         {Step::Sending(MakeMessage(MessageType::PING))},
         ozu::eTraceError,
         "Wrong HELLO message type: PING"},
        {"no id",
         {Step::Sending(Hello()), Step::Expecting(), Step::Sending(RegisterResult(kNoId))},
         ozu::eTraceError,
         "Protocol error - REGISTER_RESULT_ID is -1"},
        {"error",
         {Step::Sending(Hello()), Step::Expecting(), Step::Sending(RegisterResult(4, 2))},
         ozu::eTraceError,
         "Failed to REGISTER"},
        {"other answer",
         {Step::Sending(Hello()), Step::Expecting(),
          Step::Sending(MakeMessage(MessageType::KILL_CHILD_RESULT))},
         ozu::eTraceError,
         "Protocol error - unexpected message type during Init(): KILL_CHILD_RESULT"},
        {"bad checksum",
         {Step::Raw(std::vector<std::uint8_t>(40, 1))},
         ozu::eTraceError,
         "Can not read message"},
        {"hang-up",
         {Step::Sending(Hello()), Step::Expecting(), Step::HangingUp()},
         ozu::eTraceError,
         "Server not answering to REGISTER"},
    };
    for (const RefusedServer& c : cases) {
        tracer.SetThreshold(ozu::eTracePrint);
        ScriptedServer server(path, {c.script, Registering(8)});
        objptr_t<IWatchdogClient> client;
        ASSERT_EQ(Create(client), ozu::sOk) << c.what;
        server.Finish();
        // Two connections show that the retry did not go on with the spoiled socket.
        EXPECT_EQ(server.Connections().size(), 2u) << c.what;
        std::int32_t id = 0;
        client->GetId(id);
        EXPECT_EQ(id, 8) << c.what;
        EXPECT_TRUE(Traced(c.level, c.trace)) << c.what;
        EXPECT_TRUE(Traced(ozu::eTraceWarning, "Not connected to server. Let's sleep and retry")) << c.what;
    }
}

// With a single attempt the time measured is one wait for HELLO plus a pause of 10 ms. The server
// stays silent for 1500 ms, so an end between 1000 and 1500 ms comes from the client's own limit
// and not from the server hanging up.
TEST_F(ClientTest, AServerThatNeverSaysHelloFailsTheAttemptAfterASecond) {
    ASSERT_EQ(factory->SetConnectAttempts(1), ozu::sOk);
    ScriptedServer server(path, {{Step::Waiting(1500ms)}});
    const auto waited = FailedCreation();
    EXPECT_GE(waited, 1000ms);
    EXPECT_LT(waited, 1500ms);
    EXPECT_TRUE(Traced(ozu::eTraceError, "Server is not saying HELLO during timeout"));
}

// The server puts two notices and a ping between REGISTER and its result. The client has to pass
// over them to finish the registration, hand the notices out later in the order they came, and
// drop the ping.
TEST_F(ClientTest, NoticesAndPingsDuringRegistrationAreKeptAndForgotten) {
    ScriptedServer server(
        path, {{Step::Sending(Hello()), Step::Expecting(),
                Step::Sending(MakeMessage(MessageType::CHILD_DOWN,
                                          {{CHILD_DOWN_MARK, 9}, {CHILD_DOWN_DEATH_REASON, 2}})),
                Step::Sending(MakeMessage(MessageType::PING)),
                Step::Sending(MakeMessage(MessageType::CHILD_REGISTERED,
                                          {{CHILD_REGISTERED_MARK, 8}, {CHILD_REGISTERED_PID, 77}})),
                Step::Sending(RegisterResult(5))}});
    objptr_t<IWatchdogClient> client;
    ASSERT_EQ(Create(client), ozu::sOk);
    server.Finish();

    Notification notification;
    ASSERT_EQ(client->GetNotification(notification), ozu::sOk);
    EXPECT_EQ((std::array{notification.kind, notification.mark, notification.pid, notification.deathReason}),
              (std::array<std::uint32_t, 4>{Notification::Death, 9, 0, 2}));
    ASSERT_EQ(client->GetNotification(notification), ozu::sOk);
    // The same variable held the death notice before, with reason 2. The 0 here shows that a new
    // notice overwrites the fields its message does not carry.
    EXPECT_EQ((std::array{notification.kind, notification.mark, notification.pid, notification.deathReason}),
              (std::array<std::uint32_t, 4>{Notification::Birth, 8, 77, 0}));
    notification.mark = 1234;
    // An empty queue gives sFalse and leaves the caller's structure alone, which the mark 1234
    // makes visible.
    EXPECT_EQ(client->GetNotification(notification), ozu::sFalse);
    EXPECT_EQ(notification.mark, 1234u);
    EXPECT_TRUE(Traced(ozu::eTraceInfo, "Got death notification. Mark is9"));
    EXPECT_TRUE(Traced(ozu::eTraceInfo, "Got birth notification. Mark is 8"));

    // The ping of the registration is not answered later.
    EXPECT_EQ(client->ProcessPing(1), ozu::sOk);
    Message message;
    EXPECT_FALSE(ReadMessage(server.Connections()[0], message, 100));
}

// A pause follows the last failed attempt too: 2 attempts with 500 ms each make at least 1000 ms,
// and a third would reach 1500 ms.
TEST_F(ClientTest, WithoutAServerTwoAttemptsFailAfterTheirPauses) {
    ASSERT_EQ(factory->SetConnectInterval(500), ozu::sOk);
    const auto waited = FailedCreation();
    EXPECT_GE(waited, 1000ms);
    EXPECT_LT(waited, 1500ms);
    EXPECT_EQ(TextsAt(ozu::eTraceWarning),
              (std::vector<std::string>{"Not connected to server. Let's sleep and retry",
                                        "Not connected to server. Let's sleep and retry"}));
    // The half-made client is destroyed before the failed creation is over. It never got an id or
    // a socket, so its name shows -1 as an unsigned 32-bit number, 4294967295, and "none".
    EXPECT_EQ(tracer.Lines().back().text,
              "wdclient {id:4294967295, pid:" + std::to_string(::getpid()) + ", socket:none}: Destroyed");
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot connect to server: failed to many times."));
}

TEST_F(ClientTest, CreationWithoutAttemptsOrAddressFailsAtOnce) {
    ASSERT_EQ(factory->SetConnectAttempts(0), ozu::sOk);
    EXPECT_LT(FailedCreation(), 100ms);
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot connect to server: failed to many times."));
    // rfind with position 0 matches at the start of the text only, so this rejects lines that
    // begin with "connection ".
    for (const auto& line : tracer.Lines()) {
        EXPECT_NE(line.text.rfind("connection ", 0), 0u) << "a socket was touched: " << line.text;
    }

    // An empty address is refused by the setter; a factory without an address therefore has to be
    // a new one whose setter was not called.
    EXPECT_EQ(factory->SetAddress(ozu::types::string8_t()), ozu::eInvalidArgument);
    objptr_t<IWatchdogClientFactory> unset;
    objptr_t<ozu::IObjectFactory> objectFactory;
    ASSERT_EQ(GetWatchdogObjectFactory(&locator, kWatchdogClientFactoryClassId, objectFactory.Ref()),
              ozu::sOk);
    ASSERT_EQ(objectFactory->CreateInstance(&locator, 0, reinterpret_cast<void**>(unset.Ref())), ozu::sOk);
    objptr_t<IWatchdogClient> client;
    EXPECT_EQ(unset->CreateClient(0, 0, 0, client.Ref()), ozu::eMediaError);
    // The last line comes from the factory and not from a client being destroyed: the address is
    // checked before anything else is traced.
    EXPECT_EQ(tracer.Lines().back().text, "wdclient factory: Watchdog address is not set");
}

// A client registered with a scripted server, and that server's end of the connection.
class RegisteredClientTest : public ClientTest {
protected:
    // gtest calls just this override, so the base set-up has to be called here, and first: it
    // gives the factory the address that Create connects to. Finish comes before Connections so
    // that the registration is over when the tests take the socket.
    void SetUp() override {
        ClientTest::SetUp();
        m_server = std::make_unique<ScriptedServer>(path, std::vector<Script>{Registering(6)});
        ASSERT_EQ(Create(client), ozu::sOk);
        m_server->Finish();
        peer = m_server->Connections().at(0);
    }

    // A failed write is recorded as a failure but ends this helper alone, not the test that called
    // it.
    void ToClient(const Message& message) { ASSERT_TRUE(WriteBytes(peer, &message, sizeof message)); }
    // The next message the client sent, or UNINTIALIZED when none came within a short while.
    Message FromClient() {
        Message message;
        // Gives back a fresh Message after a failed read, so callers can compare the type without
        // asking whether the read worked.
        return ReadMessage(peer, message, 200) ? message : Message{};
    }

    objptr_t<IWatchdogClient> client;
    int peer = -1;

private:
    std::unique_ptr<ScriptedServer> m_server;
};

// A ping is a debt that ProcessPing settles: none waiting sends nothing, two waiting send one PONG
// with the number of that call (7), and the next call (8) sends nothing because the debt is paid.
TEST_F(RegisteredClientTest, PingsAreAnsweredByOnePongWithTheActivityNumber) {
    EXPECT_EQ(client->ProcessPing(1), ozu::sOk);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::UNINTIALIZED);

    ToClient(MakeMessage(MessageType::PING));
    ToClient(MakeMessage(MessageType::PING));
    EXPECT_EQ(client->ProcessPing(7), ozu::sOk);
    const Message pong = FromClient();
    EXPECT_EQ(TypeOf(pong), MessageType::PONG);
    EXPECT_EQ(pong.params[PONG_ACTIVITY_NUMBER], 7u);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::UNINTIALIZED);

    EXPECT_EQ(client->ProcessPing(8), ozu::sOk);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::UNINTIALIZED);
}

// HELLO belongs to the registration and is an error afterwards. The message is used up by the
// failing call, so the next call succeeds on the same connection.
TEST_F(RegisteredClientTest, AnUnexpectedMessageFailsProcessPing) {
    ToClient(Hello());
    EXPECT_EQ(client->ProcessPing(1), ozu::eMediaError);
    EXPECT_TRUE(Traced(ozu::eTraceError, "Protocol error - unexpected message during ProcessPing(): HELLO"));
    EXPECT_EQ(client->ProcessPing(2), ozu::sOk);
}

TEST_F(RegisteredClientTest, EachReportGoesOutAsItsMessage) {
    // The lambdas capture nothing and so convert to the plain function pointer. Places not listed
    // in `params` are 0, so {4} also demands seven zeros in the message.
    struct Case {
        const char* what;
        result_t (*call)(IWatchdogClient&);
        MessageType type;
        std::array<std::uint32_t, 8> params;
    };
    const Case cases[] = {
        {"started",
         [](IWatchdogClient& c) { return c.StartedSuccessfully(4); },
         MessageType::SUCCESSFULL_STARTUP,
         {4}},
        {"shutdown",
         [](IWatchdogClient& c) { return c.Shutdown(kDefaultTimeout); },
         MessageType::SHUTDOWN,
         {kDefaultTimeout}},
        {"timeouts",
         [](IWatchdogClient& c) { return c.SetTimeouts(1000, 5000, 9, 2000); },
         MessageType::SET_TIMEOUTS,
         {1000, 5000, 9, 2000}},
        {"no pong timeout",
         [](IWatchdogClient& c) { return c.SetTimeouts(0, 5000, 10); },
         MessageType::SET_TIMEOUTS,
         {0, 0, 10, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(*client), ozu::sOk) << c.what;
        const Message message = FromClient();
        EXPECT_EQ(TypeOf(message), c.type) << c.what;
        EXPECT_EQ(message.params, c.params) << c.what;
    }
    // From the last case: with a pong timeout of 0 the activity timeout of 5000 is traced as 0,
    // like the value that was sent.
    EXPECT_TRUE(Traced(ozu::eTraceInfo, "Timeouts are updated:0, 0, 0"));
}

// The order is read from one stream: the PONG for the waiting ping has to leave before
// SET_TIMEOUTS.
TEST_F(RegisteredClientTest, SetTimeoutsAnswersWaitingPingsFirst) {
    ToClient(MakeMessage(MessageType::PING));
    EXPECT_EQ(client->SetTimeouts(1000, 2000, 3), ozu::sOk);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::PONG);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::SET_TIMEOUTS);

    // Pings that cannot be read do not keep the timeouts from going out, but the result says so.
    ToClient(Hello());
    EXPECT_EQ(client->SetTimeouts(1000, 2000, 4), ozu::eMediaError);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::SET_TIMEOUTS);
}

// The server's error number decides the result: 0 gives sOk, another number such as 3 gives
// sFalse, and a message of another type is a protocol failure, eMediaError.
TEST_F(RegisteredClientTest, KillChildWaitsForTheServersAnswer) {
    struct Case {
        Message answer;
        result_t expected;
    };
    const Case cases[] = {
        {MakeMessage(MessageType::KILL_CHILD_RESULT, {{KILL_CHILD_RESULT_ERROR, 0}}), ozu::sOk},
        {MakeMessage(MessageType::KILL_CHILD_RESULT, {{KILL_CHILD_RESULT_ERROR, 3}}), ozu::sFalse},
        {MakeMessage(MessageType::PONG), ozu::eMediaError},
    };
    for (const Case& c : cases) {
        // The answer already waits when the request goes out.
        ToClient(MakeMessage(MessageType::PING));
        ToClient(c.answer);
        // The ping lies ahead of the answer, so KillChild must read past it. It does not answer it
        // either: the first message of the next round is again KILL_CHILD and not a PONG.
        EXPECT_EQ(client->KillChild(12), c.expected);
        const Message request = FromClient();
        EXPECT_EQ(TypeOf(request), MessageType::KILL_CHILD);
        EXPECT_EQ(request.params[KILL_CHILD_MARK], 12u);
    }
    // Nothing waits this time, so the call has to give up by itself, after no less than a second.
    const auto start = Clock::now();
    EXPECT_EQ(client->KillChild(13), ozu::eMediaError);
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_TRUE(Traced(ozu::eTraceError, "Not answered to KILL_CHILD"));
    // The ping read while waiting is still owed; it follows the last request.
    EXPECT_EQ(client->ProcessPing(1), ozu::sOk);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::KILL_CHILD);
    EXPECT_EQ(TypeOf(FromClient()), MessageType::PONG);
}

TEST_F(RegisteredClientTest, TheNoticeQueueKeepsTheNewest) {
    // In one write: the socket would not buffer so many small ones.
    std::vector<Message> notices;
    // The bound is inclusive: marks 0 to kMaxNotifications are one notice more than the queue
    // holds, so exactly mark 0 has to go.
    for (std::uint32_t mark = 0; mark <= kMaxNotifications; ++mark) {
        notices.push_back(MakeMessage(MessageType::CHILD_REGISTERED, {{CHILD_REGISTERED_MARK, mark}}));
    }
    ASSERT_TRUE(WriteBytes(peer, notices.data(), notices.size() * sizeof(Message)));
    // One call takes in the whole backlog, not just one message; otherwise the queue would not
    // overflow here.
    EXPECT_EQ(client->ProcessPing(1), ozu::sOk);
    EXPECT_EQ(TextsAt(ozu::eTraceWarning),
              std::vector<std::string>{"Notification queue is full, the oldest is dropped: kind 0, mark 0"});
    std::vector<std::uint32_t> marks;
    // Empties the queue; the loop ends at the first result that is not sOk.
    for (Notification notification; client->GetNotification(notification) == ozu::sOk;) {
        marks.push_back(notification.mark);
    }
    ASSERT_EQ(marks.size(), kMaxNotifications);
    EXPECT_EQ(marks.front(), 1u);
    EXPECT_EQ(marks.back(), kMaxNotifications);
}

// Shutting down both directions hangs up while the descriptor stays open. ProcessPing does not
// report the end of the stream; the next send does. It must come back as the error "Broken pipe"
// and not as SIGPIPE, whose default action would end the test process.
TEST_F(RegisteredClientTest, AGoneServerShowsOnlyInFailingSends) {
    ::shutdown(peer, SHUT_RDWR);
    EXPECT_EQ(client->ProcessPing(1), ozu::sOk);
    EXPECT_EQ(client->StartedSuccessfully(2), ozu::eMediaError);
    EXPECT_TRUE(Traced(ozu::eTraceError, "Socket data send failed. Reason: Broken pipe"));
}

// The object is made without the factory and never connected, so its address is not used. Calls
// that need the server fail with eMediaError, while the getters still answer.
TEST(ClientObjectTest, AnUnregisteredClientHasNoId) {
    ozu::RecordingTracer tracer;
    const objptr_t<ClientObject> client(ClientObject::Create(&tracer, std::make_shared<System>(), "/nowhere"),
                                        false);
    std::int32_t id = 0;
    EXPECT_EQ(client->GetId(id), ozu::sFalse);
    // `id` started at 0, so the -1 shows that GetId writes it even when it returns sFalse.
    EXPECT_EQ(id, -1);
    std::uint64_t socket = 0;
    EXPECT_EQ(client->GetSocket(socket), ozu::sOk);
    // The missing socket is -1 as a 32-bit number, widened to 64 bits without its sign.
    EXPECT_EQ(socket, 0xFFFFFFFFu);
    EXPECT_EQ(client->ProcessPing(0), ozu::eMediaError);
    EXPECT_EQ(client->Shutdown(0), ozu::eMediaError);
    EXPECT_EQ(tracer.Lines().front().text,
              "wdclient {id:4294967295, pid:" + std::to_string(::getpid()) + ", socket:none}: Created");

    objptr_t<IWatchdogClient> view;
    EXPECT_EQ(client->QueryInterface(IWatchdogClient::kInterfaceId, reinterpret_cast<void**>(view.Ref())),
              ozu::sOk);
    void* other = nullptr;
    EXPECT_EQ(client->QueryInterface(IWatchdogClientFactory::kInterfaceId, &other), ozu::eNoInterface);
    EXPECT_EQ(other, nullptr);
}

// Follows the references through the module entry: the neighbouring class id is refused without an
// object, and failed creations must leave no reference behind, which the count at the end would
// show.
TEST(ClientFactoryObjectTest, TheModuleEntryOffersTheFactoryClassOnly) {
    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    locator.Offer<ozu::IAllocator>(&allocator);
    objptr_t<ozu::IObjectFactory> objectFactory;
    EXPECT_EQ(GetWatchdogObjectFactory(&locator, 0x5072912D, objectFactory.Ref()), ozu::eNotImplemented);
    EXPECT_EQ(objectFactory, nullptr);
    ASSERT_EQ(GetWatchdogObjectFactory(&locator, 0x5072912C, objectFactory.Ref()), ozu::sOk);

    void* made = nullptr;
    // Without a tracer in the locator the factory cannot be built.
    EXPECT_TRUE(
        OZU_FAILED(objectFactory->CreateInstance(&locator, IWatchdogClientFactory::kInterfaceId, &made)));
    EXPECT_EQ(made, nullptr);
    locator.Offer<ozu::ITracer>(&tracer);
    // This time the factory can be built, but it does not offer the client's interface, so the new
    // object has to be given up again and the pointer stay null.
    EXPECT_EQ(objectFactory->CreateInstance(&locator, IWatchdogClient::kInterfaceId, &made),
              ozu::eNoInterface);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(objectFactory->CreateInstance(&locator, IWatchdogClientFactory::kInterfaceId, &made), ozu::sOk);
    // CreateInstance hands its reference to the caller, and a raw pointer does not release it by
    // itself.
    static_cast<IWatchdogClientFactory*>(made)->Release();
    // Released by hand before the count is read; left to its destructor, it would still hold its
    // reference during the check.
    objectFactory.reset();
    EXPECT_EQ(allocator.m_references, 0u);
}

}  // namespace
}  // namespace watchdog
