/*
 * Runs real client connections against a server in the same process and compares what the client's
 * stubs return with the state of the service's own objects. Most tests call StartService first,
 * since Remote connects to the path of the running service, then take the locator from Remote and
 * typed stubs from Get. A few go round the client library with raw sockets, a forked or spawned
 * process, or a hand-made service end. The accept defined here takes the place of the system's for
 * the whole test process and notes threads in a list shared under a mutex.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/transport/transport_fixture.h"
#include "tests/support/transport_client.h"

// Handed on to the spawned client process; POSIX leaves its declaration to the program.
extern char** environ;

namespace {

using namespace transport_test;

// The process's accept, as a service's admission interposer would replace it: notes the connections it
// accepted and on which threads.
std::mutex g_acceptMutex;
// Guarded by g_acceptMutex. It gathers entries from all tests of the process, so a test that reads
// it has to clear it first.
std::vector<std::thread::id> g_acceptedOn;

}  // namespace

// Needs external C linkage, hence its place outside the unnamed namespace: the dynamic linker then
// finds this accept before the C library's, also for calls made from shared libraries.
extern "C" int accept(int fd, sockaddr* address, socklen_t* length) {
    using Accept = int (*)(int, sockaddr*, socklen_t*);
    // RTLD_NEXT finds the next accept in the search order, the one this function hides. Looking it
    // up by its plain name could return this function and recurse. The static keeps the result,
    // and its initialization is safe with several accepting threads.
    static const auto next = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept"));
    const int accepted = next(fd, address, length);
    // Failed calls are not noted. The lock is taken only after accept has returned, so a thread
    // waiting for a client does not block the others.
    if (accepted >= 0) {
        std::lock_guard lock(g_acceptMutex);
        g_acceptedOn.push_back(std::this_thread::get_id());
    }
    return accepted;
}

namespace {

// Members are destroyed in reverse order: the connection first, then the service, and last the
// platform that both were made from.
class Loopback : public testing::Test {
protected:
    // The service's locator as the client sees it.
    objptr_t<ozu::IServiceLocator> Remote(objptr_t<ozu::IORPCConnection>& connection) {
        // Fills the caller's connection as well, which must be kept for as long as the stubs are
        // used. The checks are EXPECT because an ASSERT can't be used in a function that returns a
        // value.
        objptr_t<ozu::IServiceLocator> remote;
        EXPECT_EQ(platform.Connect(service->path, connection), ozu::sOk);
        EXPECT_EQ(connection->GetServiceLocator(remote.Ref()), ozu::sOk);
        return remote;
    }

    template <class I>
    objptr_t<I> Get(const objptr_t<ozu::IServiceLocator>& remote) {
        objptr_t<I> object;
        EXPECT_EQ(ozu::GetInterface(remote, object.Ref()), ozu::sOk);
        return object;
    }

    // The running test's name goes into the socket path, so tests of this fixture do not meet on
    // one socket. A failed ASSERT here leaves this method only, not the test that called it.
    void StartService(bool bind = true, uint64_t callTimeoutMs = 0) {
        service = std::make_unique<Service>(
            platform, SocketPath(testing::UnitTest::GetInstance()->current_test_info()->name()), bind,
            callTimeoutMs);
        ASSERT_EQ(service->started, ozu::sOk);
    }

    void TearDown() override {
        // Empty when a test never connected or reset it itself. Tests that have already closed the
        // connection get a second Close here, so Close must bear being repeated.
        if (connection) {
            connection->Close();
        }
    }

    Platform platform;
    std::unique_ptr<Service> service;
    objptr_t<ozu::IORPCConnection> connection;
};

TEST_F(Loopback, GetServiceAnswersWhatTheBoundLocatorHas) {
    StartService();
    const objptr_t<ozu::IServiceLocator> remote = Remote(connection);
    ASSERT_TRUE(remote);
    const struct {
        ozu::iid_t iid;
        result_t expected;
    } cases[] = {
        {ozu::IidOf<IValueEcho>(), ozu::sOk},                      // carried through the locator's table
        {ozu::IidOf<qel::IRemoteEventsSubscription>(), ozu::sOk},  // of the product's list
        {ozu::IidOf<qel::IQelTaskManager>(), ozu::eNoInterface},   // carried, but not in the locator
        {ozu::IidOf<IUncarried>(), ozu::eNoInterface},             // in the locator, but carried by nobody
        {0x12345678, ozu::eNoInterface},                           // neither
    };
    for (const auto& c : cases) {
        // Starts as null for each case, so the check below also shows that a refusal leaves the
        // out pointer null.
        void* object = nullptr;
        EXPECT_EQ(remote->GetService(c.iid, 0, &object), c.expected) << std::hex << c.iid;
        EXPECT_EQ(object != nullptr, OZU_SUCCEEDED(c.expected)) << std::hex << c.iid;
        // Runs for the refused cases too, with a null pointer. A successful case would otherwise
        // keep a reference to its stub.
        ozu::ReleaseInterface(static_cast<ozu::IObject*>(object));
    }
    // AddRef returns the new count: one reference held by the service plus the one just taken. A
    // count of 3 would mean that the refused request left a reference behind. The Release below
    // restores the count.
    EXPECT_EQ(service->uncarried->AddRef(), 2u) << "the server holds nothing of the object it could not send";
    service->uncarried->Release();
    // A stub answers its own interface locally and asks the far object for others.
    objptr_t<IValueEcho> echo = Get<IValueEcho>(remote);
    objptr_t<ozu::IObject> same;
    EXPECT_EQ(echo->QueryInterface(0, reinterpret_cast<void**>(same.Ref())), ozu::sOk);
    objptr_t<qel::IRemoteEventsSubscription> other;
    EXPECT_EQ(ozu::query_interface_cast(echo, other.Ref()), ozu::eNoInterface);
}

TEST_F(Loopback, ValuesTravelBothWays) {
    StartService();
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    ASSERT_TRUE(echo);
    // The large case uses this text twice, as text and as the sample's name. With 50000 numbers of
    // 4 bytes that makes 600000 bytes of values in one call.
    const std::string longText(200000, 'x');
    const std::vector<uint32_t> manyNumbers(50000, 9);
    const struct {
        const char* name;
        string8_t text;
        vector_t<uint32_t> numbers;
        ozu::optional_t<string16_t> note;
        Sample sample;
    } cases[] = {
        {"empty", string8_t(""), {}, std::nullopt, Sample{}},
        {"small",
         string8_t("abc"),
         {1, 2, 3},
         string16_t(u"note"),
         Sample{7, string8_t("seven"), {1, 65535}, string16_t(u"\u0444")}},
        {"large", string8_t(longText.c_str()), vector_t<uint32_t>(manyNumbers.begin(), manyNumbers.end()),
         string16_t(u""), Sample{0xFFFFFFFE, string8_t(longText.c_str()), {}, std::nullopt}},
    };
    for (const auto& c : cases) {
        // The outputs start with other contents, so a decoder that appends to them or leaves one
        // untouched is found out.
        string8_t textBack("stale");
        vector_t<uint32_t> numbersBack{42};
        ozu::optional_t<string16_t> noteBack = string16_t(u"stale");
        Sample sampleBack{5, string8_t("stale"), {5}, string16_t(u"stale")};
        ASSERT_EQ(
            echo->Mirror(c.text, c.numbers, c.note, c.sample, textBack, numbersBack, noteBack, sampleBack),
            ozu::sOk)
            << c.name;
        // Mirror reverses the text, doubles the numbers and adds one to the code, which shows that
        // the answer was computed and not just the input left in place. In the small case "abc"
        // gives "cba", {1, 2, 3} gives {2, 4, 6} and 7 gives 8. The large case goes from
        // 0xFFFFFFFE to 0xFFFFFFFF without wrapping.
        std::string reversed(c.text.data(), c.text.size());
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(std::string(textBack.data(), textBack.size()), reversed) << c.name;
        // An ASSERT, since the loop below indexes the returned numbers by the size of the sent
        // ones.
        ASSERT_EQ(numbersBack.size(), c.numbers.size()) << c.name;
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            EXPECT_EQ(numbersBack[i], c.numbers[i] * 2) << c.name;
        }
        // Comparing the optionals keeps a missing note apart from an empty one: the empty case
        // sends none, the large case sends u"".
        EXPECT_EQ(noteBack, c.note) << c.name;
        EXPECT_EQ(sampleBack.code, c.sample.code + 1) << c.name;
        EXPECT_EQ(sampleBack.name, c.sample.name) << c.name;
        EXPECT_EQ(sampleBack.values, c.sample.values) << c.name;
        EXPECT_EQ(sampleBack.note, c.sample.note) << c.name;
    }
}

TEST_F(Loopback, ResultCodesAndOutParametersComeBackUnchanged) {
    StartService();
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    // Failure codes are in the list on purpose: the changed list must come back with them as well.
    // The item put in first shows that the parameter travels in both directions.
    for (const result_t code : {ozu::sOk, ozu::sFalse, ozu::eFail, ozu::eAccessDenied}) {
        vector_t<string16_t> items{string16_t(u"first")};
        EXPECT_EQ(echo->Append(items, code), code);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0], string16_t(u"first"));
        EXPECT_EQ(items[1], string16_t(u"more"));
    }
}

TEST_F(Loopback, ARecordByPointerTravelsBothWaysAndNullStaysNull) {
    StartService();
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    // sFalse is the answer for a null record and sOk the one for a real record, so the code tells
    // which of the two reached the object.
    EXPECT_EQ(echo->Bump(nullptr), ozu::sFalse);
    Sample sample{41, string8_t("name"), {3}, std::nullopt};
    EXPECT_EQ(echo->Bump(&sample), ozu::sOk);
    EXPECT_EQ(sample.code, 42u);
    EXPECT_EQ(sample.name, string8_t("name"));
}

TEST_F(Loopback, ExceptionsOfServerObjectsBecomeFailureCodes) {
    StartService();
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    EXPECT_EQ(echo->Throw(1), ozu::eOutOfMemory);
    // Just some failure is asked for here, while the first exception has a fixed code of its own.
    EXPECT_TRUE(OZU_FAILED(echo->Throw(2)));
    // The connection goes on serving.
    vector_t<string16_t> items;
    EXPECT_EQ(echo->Append(items, ozu::sOk), ozu::sOk);
}

TEST_F(Loopback, SeveralCallsOfOneConnectionRunAtOnce) {
    StartService();
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    constexpr uint32_t kCalls = 4;
    // Preset to a failure, so a call that never stored its result is noticed. Each thread writes
    // its own element and the results are read after the joins, which makes a lock needless.
    std::vector<result_t> results(kCalls, ozu::eFail);
    std::vector<std::thread> callers;
    for (uint32_t i = 0; i < kCalls; ++i) {
        // Each call asks for four gathered at once. A server that ran the calls of a connection
        // one after another would keep the first waiting for calls it had not yet started.
        callers.emplace_back([&, i] { results[i] = echo->Gather(kCalls); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    for (const result_t result : results) {
        EXPECT_EQ(result, ozu::sOk);
    }
}

TEST_F(Loopback, SubscribeCallsBackIntoTheBlockedCallerAndEventsArriveOnTransportThreads) {
    StartService();
    const objptr_t<ozu::IServiceLocator> remote = Remote(connection);
    objptr_t<qel::IRemoteEventsSubscription> subscription = Get<qel::IRemoteEventsSubscription>(remote);
    objptr_t<RecordingReceiver> receiver;
    ASSERT_EQ(ozu::CreateInstance(nullptr, receiver.Ref()), ozu::sOk);

    ASSERT_EQ(subscription->Subscribe(receiver.get(), qel::EventFilter(), std::nullopt), ozu::sOk);
    // The name was asked while Subscribe waited, on the subscribing thread itself.
    ASSERT_EQ(receiver->NameThreads().size(), 1u);
    EXPECT_EQ(receiver->NameThreads()[0], std::this_thread::get_id());
    EXPECT_EQ(service->subscription->Name(), string16_t(u"recorder"));

    // The same client object is the same stub on the server for the connection's life.
    EXPECT_EQ(subscription->Subscribe(receiver.get(), qel::EventFilter(), std::nullopt), ozu::eFail);

    // Filled with one field of each kind used here: narrow and wide text, a 32-bit and a 64-bit
    // number. The value 1 << 40 does not fit into 32 bits, so a cut to the smaller type would
    // show.
    qel::Event event(qel::types::EventName::Type{}, qel::types::DangerLevel::Type{},
                     qel::types::Initiator::Type{});
    event.id = 77;
    event.user = qel::UserInfo{1000, string16_t(u"user")};
    ASSERT_EQ(event.AddData(qel::types::AdditionalName::Type{}, string8_t("narrow")), ozu::sOk);
    ASSERT_EQ(event.AddData(qel::types::AdditionalName::Type{}, string16_t(u"wide")), ozu::sOk);
    ASSERT_EQ(event.AddData(qel::types::AdditionalName::Type{}, uint32_t{32}), ozu::sOk);
    ASSERT_EQ(event.AddData(qel::types::AdditionalName::Type{}, uint64_t{1} << 40), ozu::sOk);
    result_t delivered = ozu::eFail;
    // The service's object is called directly, and its receiver is the stub that leads back to the
    // client. The result is read only after the join.
    std::thread publisher([&] { delivered = service->subscription->Receiver()->OnMessageReceive(event); });
    ASSERT_TRUE(receiver->WaitForEvents(1));
    publisher.join();
    EXPECT_EQ(delivered, ozu::sOk);
    const qel::Event got = receiver->Events()[0];
    // This thread is in no remote call now, unlike during Subscribe, so the event had to be
    // handled on another thread.
    EXPECT_NE(receiver->EventThreads()[0], std::this_thread::get_id());
    EXPECT_EQ(got.id, 77);
    EXPECT_EQ(got.date, event.date);
    ASSERT_TRUE(got.user.has_value());
    EXPECT_EQ(got.user->uid, 1000u);
    EXPECT_EQ(got.user->name, string16_t(u"user"));
    // An ASSERT, because the four fields are indexed below.
    ASSERT_EQ(got.additionalFields.size(), 4u);
    string8_t narrow;
    string16_t wide;
    EXPECT_EQ(got.additionalFields[0].data.Get<ozu::types::VariantType::String8>(), string8_t("narrow"));
    EXPECT_EQ(got.additionalFields[1].data.Get<ozu::types::VariantType::String16>(), string16_t(u"wide"));
    EXPECT_EQ(got.additionalFields[2].data.Get<ozu::types::VariantType::UInt32>(), 32u);
    EXPECT_EQ(got.additionalFields[3].data.Get<ozu::types::VariantType::UInt64>(), uint64_t{1} << 40);

    EXPECT_EQ(subscription->Unsubscribe(receiver.get()), ozu::sOk);
}

TEST_F(Loopback, ACallbackWithoutAnswerGivesDisconnected) {
    // Calls give up after 300 ms. The limit must be short, as the test waits for it once in full.
    StartService(true, 300);
    objptr_t<qel::IRemoteEventsSubscription> subscription =
        Get<qel::IRemoteEventsSubscription>(Remote(connection));
    objptr_t<RecordingReceiver> receiver;
    ozu::CreateInstance(nullptr, receiver.Ref());
    ASSERT_EQ(subscription->Subscribe(receiver.get(), qel::EventFilter(), std::nullopt), ozu::sOk);

    // The receiver holds back its answer while the connection stays up, so the failure below comes
    // from the time limit and not from a close.
    receiver->Hold(true);
    string16_t name;
    EXPECT_EQ(service->subscription->Receiver()->GetReceiverName(name), ozu::remoting::eDisconnected);
    // Must come before the next call, which would otherwise run into the limit as well. That call
    // has to take its own answer and not the late one of the first.
    receiver->Hold(false);
    // A late answer is dropped; the connection serves on.
    EXPECT_EQ(service->subscription->Receiver()->GetReceiverName(name), ozu::sOk);
    EXPECT_EQ(name, string16_t(u"recorder"));
}

TEST_F(Loopback, AConnectionWithoutALocatorRefusesItsFirstCallAndCloses) {
    StartService(false);
    ASSERT_EQ(platform.Connect(service->path, connection), ozu::sOk);
    objptr_t<ozu::IServiceLocator> remote;
    // The refusal must arrive as the answer to the call, before the close that follows it.
    EXPECT_EQ(connection->GetServiceLocator(remote.Ref()), ozu::eAccessDenied);
    EXPECT_FALSE(remote);
    // Without this wait the next call could still find the connection open and get some other
    // result.
    ASSERT_TRUE(service->callback->WaitForClosed(1));
    EXPECT_EQ(connection->GetServiceLocator(remote.Ref()), ozu::remoting::eDisconnected);
}

TEST_F(Loopback, ConnectionsAreEstablishedOnTheThreadOfTheirAccept) {
    StartService();
    std::vector<std::thread::id> acceptedOn;
    {
        // Earlier tests in this process have left their accepts in the list. It is cleared before
        // the first connect, so the two connections below are the ones counted.
        std::lock_guard lock(g_acceptMutex);
        g_acceptedOn.clear();
    }
    objptr_t<ozu::IORPCConnection> second;
    objptr_t<ozu::IServiceLocator> first = Remote(connection);
    ASSERT_EQ(platform.Connect(service->path, second), ozu::sOk);
    objptr_t<ozu::IServiceLocator> secondRemote;
    // An answered call shows that the server has accepted the connection, and the accept above
    // notes the thread before it returns. The list is therefore complete when it is copied.
    ASSERT_EQ(second->GetServiceLocator(secondRemote.Ref()), ozu::sOk);
    {
        std::lock_guard lock(g_acceptMutex);
        acceptedOn = g_acceptedOn;
    }
    // Compares element by element. The first connection was answered before the second was opened,
    // so both lists have the same order.
    EXPECT_EQ(acceptedOn, service->callback->EstablishedOn());
    ASSERT_EQ(acceptedOn.size(), 2u);
    EXPECT_NE(acceptedOn[0], std::this_thread::get_id());
    second->Close();
}

TEST_F(Loopback, ASlowAdmissionHoldsUpOnlyItsOwnThread) {
    StartService();
    // One peer's establishment keeps its accepting thread, as a slow admission would.
    service->callback->HoldNext();
    objptr_t<ozu::IORPCConnection> held;
    // Connecting succeeds although the establishment is about to be held, so no thread of the
    // client is stuck here.
    ASSERT_EQ(platform.Connect(service->path, held), ozu::sOk);
    // Makes sure that the held connection is the first one. Without the wait the next connection
    // might be the one that gets held.
    ASSERT_TRUE(service->callback->WaitForHeld());
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    vector_t<string16_t> items;
    EXPECT_EQ(echo->Append(items, ozu::sOk), ozu::sOk);
    // The held thread has to be let go before the service is torn down.
    service->callback->LetGo();
    held->Close();
}

TEST_F(Loopback, ReleasingAStubReleasesTheFarObject) {
    StartService();
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    // The count covers all living echoes of the process, so the test compares with a starting
    // value and not with a fixed number.
    const int before = g_liveEchoes;
    objptr_t<IValueEcho> child;
    ASSERT_EQ(echo->MakeChild(child.Ref()), ozu::sOk);
    ASSERT_TRUE(child);
    EXPECT_EQ(g_liveEchoes, before + 1);
    vector_t<string16_t> items;
    EXPECT_EQ(child->Append(items, ozu::sOk), ozu::sOk);
    child.reset();
    // The release travels on its own; a call after it is answered after it was handled.
    EXPECT_EQ(echo->Append(items, ozu::sOk), ozu::sOk);
    // Polls for up to 30 seconds, 3000 turns of 10 ms, and leaves as soon as the count is back.
    for (int i = 0; i < 3000 && g_liveEchoes != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(g_liveEchoes, before);
}

TEST_F(Loopback, ClosingTheClientReleasesItsObjectsOnTheServer) {
    StartService();
    objptr_t<qel::IRemoteEventsSubscription> subscription =
        Get<qel::IRemoteEventsSubscription>(Remote(connection));
    objptr_t<RecordingReceiver> receiver;
    ozu::CreateInstance(nullptr, receiver.Ref());
    ASSERT_EQ(subscription->Subscribe(receiver.get(), qel::EventFilter(), std::nullopt), ozu::sOk);
    // Only the client's stub goes here. Nothing was unsubscribed, so the service still has its
    // receiver and can try to call it after the close.
    subscription.reset();
    connection->Close();
    ASSERT_TRUE(service->callback->WaitForClosed(1));
    EXPECT_EQ(service->subscription->Receiver()->OnMessageReceive(qel::Event()),
              ozu::remoting::eDisconnected);
}

TEST_F(Loopback, StopWaitsForTheThreadsOfAConnectionThatClosedByItself) {
    StartService();
    // Gather(2) with a single caller finds no partner, so this wait is the time a server thread
    // stays in the call after the client has gone.
    service->echo->gatherWait = std::chrono::milliseconds(300);
    objptr_t<IValueEcho> echo = Get<IValueEcho>(Remote(connection));
    // The client goes while the server still serves its call: the server sees the connection close
    // and forgets it, but one of its threads stays in the call for a while.
    std::thread caller([&] { EXPECT_EQ(echo->Gather(2), ozu::remoting::eDisconnected); });
    // The call must have reached the object before the close, or no server thread would be left
    // inside it when Stop runs.
    ASSERT_TRUE(service->echo->WaitForGathering(1));
    connection->Close();
    caller.join();
    ASSERT_TRUE(service->callback->WaitForClosed(1));
    // The owner may unload the transport's code, or release what the call uses, once Stop returns.
    service->server->Stop();
    // Read at once, without a wait, so that zero means Stop itself waited for the thread.
    EXPECT_EQ(service->echo->Gathering(), 0u) << "a thread of a closed connection outlived Stop";
}

// The descriptors of this process that are sockets.
int OpenSockets() {
    // The links in /proc/self/fd read "socket:[number]" for sockets. A descriptor closed during
    // the walk gives an error and an empty path, which counts as 0 instead of throwing.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:") ? 1 : 0;
    }
    return count;
}

TEST_F(Loopback, AClosedConnectionGivesUpItsSocketAtOnce) {
    StartService();
    // Taken after the start, so the listening socket is part of it. Client and server share this
    // process, so an end left open on either side raises the count.
    const int before = OpenSockets();
    Remote(connection);
    connection->Close();
    // Drops the fixture's reference, so that the client's side does not keep its socket through
    // this pointer. TearDown then finds it empty.
    connection.reset();
    ASSERT_TRUE(service->callback->WaitForClosed(1));
    EXPECT_EQ(OpenSockets(), before) << "the server still holds the socket of a connection that closed";
}

TEST_F(Loopback, BytesWrittenByAProcessOtherThanThePeerCloseTheConnection) {
    StartService();
    // This process connects, so the kernel records it as the peer of the connection. The child
    // inherits the descriptor but writes under a process id of its own.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, service->path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A child that holds the connection of this process asks for the locator on it.
    const pid_t child = ::fork();
    if (child == 0) {
        const std::vector<uint8_t> frame = vorn_test::FirstCallFrame();
        // _exit skips the exit handlers and the test framework's end that the child inherited. The
        // status is 0 only if the whole frame was sent.
        _exit(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()) ? 0
                                                                                                         : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    char answer = 0;
    // 0 is an orderly close and -1 a reset, and both will do. A result of 1 would be the first
    // byte of an answer.
    EXPECT_LE(::recv(fd, &answer, 1, 0), 0) << "the call of another process was answered";
    ASSERT_TRUE(service->callback->WaitForClosed(1));
    ::close(fd);
}

// Whether a descriptor of this process refers to the file at path.
bool HoldsDescriptorOf(const std::string& path) {
    // The links hold the full resolved path, so the path given must be absolute and free of
    // symbolic links to match.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == path) {
            return true;
        }
    }
    return false;
}

TEST(Transport, AClientTakesNoDescriptorTheServiceEndSends) {
    Platform platform;
    const std::string path = SocketPath("descriptors");
    const std::string passed = path + "-passed";
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the client connects, so the connection can wait in the queue until
    // the thread below accepts it.
    ASSERT_EQ(::listen(listener, 1), 0);
    // A service end that answers the first call with a descriptor of a file attached.
    std::thread peer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        platform::transport::FrameHeader call;
        // The header is read first because it holds the length of the rest. MSG_WAITALL waits for
        // the full size instead of returning with a part.
        std::vector<uint8_t> frame(platform::transport::kHeaderSize);
        if (::recv(fd, frame.data(), frame.size(), MSG_WAITALL) == static_cast<ssize_t>(frame.size())) {
            std::memcpy(&call, frame.data(), sizeof call);
            // The length does not count its own four bytes: a length of 60 means a frame of 64
            // bytes.
            frame.resize(sizeof(uint32_t) + call.length);
            (void)::recv(fd, frame.data() + platform::transport::kHeaderSize,
                         frame.size() - platform::transport::kHeaderSize, MSG_WAITALL);
            platform::transport::ByteWriter answer;
            answer.PutValue(ozu::eAccessDenied);
            platform::transport::FrameHeader reply;
            reply.kind = platform::transport::FrameKind::Reply;
            // The reply carries the number of the call, so that the client can match it to the
            // waiting caller.
            reply.callId = call.callId;
            reply.flags = platform::transport::kReplyWithoutOutputs;
            std::vector<uint8_t>& bytes = answer.Finish(reply);
            const int file = ::open(passed.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            iovec out{bytes.data(), bytes.size()};
            // Aligned because it is accessed as a cmsghdr. CMSG_SPACE includes the padding behind
            // the data, while cmsg_len below takes CMSG_LEN, which leaves it out.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &out;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            // Reads the control pointer and its length from the message, so both must be set
            // before.
            cmsghdr* part = CMSG_FIRSTHDR(&message);
            part->cmsg_level = SOL_SOCKET;
            part->cmsg_type = SCM_RIGHTS;
            part->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(part), &file, sizeof file);
            EXPECT_EQ(::sendmsg(fd, &message, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
            ::close(file);
        }
        // Keeps this end open while the client is looked at, so that the result is not that of a
        // broken connection.
        char rest = 0;
        (void)::recv(fd, &rest, 1, 0);  // until the client closes
        ::close(fd);
    });
    objptr_t<ozu::IORPCConnection> connection;
    ASSERT_EQ(platform.Connect(path, connection), ozu::sOk);
    objptr_t<ozu::IServiceLocator> remote;
    // The refusal is the one written by the thread above, so the client has taken the message that
    // carried the descriptor.
    EXPECT_EQ(connection->GetServiceLocator(remote.Ref()), ozu::eAccessDenied);
    EXPECT_FALSE(HoldsDescriptorOf(passed)) << "the client holds a descriptor the service end sent";
    // Must come before the join: the thread waits in recv until this end is closed.
    connection->Close();
    peer.join();
    ::close(listener);
    ::unlink(path.c_str());
    ::unlink(passed.c_str());
}

TEST_F(Loopback, KillingTheClientProcessMakesTheNextCallbackGiveDisconnected) {
    StartService();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, which is how it reports that
    // it has subscribed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = TRANSPORT_TEST_CLIENT;
    // posix_spawn wants pointers to non-const char, and the list has to end with a null pointer.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(service->path.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[64] = {};
    FILE* childOut = ::fdopen(out[0], "r");
    // Waits for the child's line. The parent has closed its own write end, so a child that ends
    // without a word gives end of file here and not an endless wait.
    ASSERT_NE(std::fgets(line, sizeof(line), childOut), nullptr);
    EXPECT_STREQ(line, "subscribed\n");
    ASSERT_TRUE(service->subscription->WaitForReceiver());

    ::kill(child, SIGKILL);
    // Once waitpid returns, the child is gone and the kernel has closed its sockets, so the next
    // callback meets a connection without a client.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Closes the read end of the pipe too, which fdopen handed over to the stream.
    std::fclose(childOut);
    EXPECT_EQ(service->subscription->Receiver()->OnMessageReceive(qel::Event()),
              ozu::remoting::eDisconnected);
}

TEST(Transport, NeedsAnActivation) {
    Platform platform;
    // The platform comes activated. The second call gives eAlreadyDone, which shows that the first
    // one took effect.
    platform.activation->Deactivate();
    EXPECT_EQ(platform.activation->Deactivate(), ozu::eAlreadyDone);
    objptr_t<ozu::IORPCConnection> connection;
    // No service listens on this path, yet the answer is eNotInitialized, so the activation is
    // checked before the path matters.
    EXPECT_EQ(platform.Connect(SocketPath("inactive"), connection), ozu::eNotInitialized);
    objptr_t<ozu::remoting::IORPCServerFactory> factory;
    // The factory can still be had without an activation; it is the making of a server that is
    // refused.
    ASSERT_EQ(ozu::GetInterface(platform.root, factory.Ref()), ozu::sOk);
    ozu::remoting::ORPCServerSettings settings;
    settings.path = string8_t(SocketPath("inactive").c_str());
    objptr_t<ozu::remoting::IORPCServer> server;
    EXPECT_EQ(factory->CreateNonBlockingServer(utils::MakeAnyptr(settings), server.Ref()),
              ozu::eNotInitialized);
}

}  // namespace
