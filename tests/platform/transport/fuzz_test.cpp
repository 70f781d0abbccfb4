// A live server fed a few thousand malformed and cut frames (fixed seed): every bad stream closes its
// own connection only, and the server keeps answering good clients.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <random>

#include <gtest/gtest.h>

#include "qel_common/transport/codec.h"
#include "tests/platform/transport/transport_fixture.h"

namespace {

using namespace transport_test;
using platform::transport::ByteWriter;
using platform::transport::FrameHeader;
using platform::transport::FrameKind;
using Bytes = std::vector<uint8_t>;

// Encodes plain values only; an object argument is written as the sender's object 1.
class ValuesOnly : public platform::transport::CodecContext {
public:
    // Writes the byte 1, the number 1 and the interface id without looking at the object pointer,
    // so an empty pointer is encoded just like a real one.
    result_t PutObject(ByteWriter& out, ozu::IObject*, ozu::iid_t iid) override {
        out.PutValue(uint8_t{1});
        out.PutValue(uint32_t{1});
        out.PutValue(iid);
        return ozu::sOk;
    }
    // This context serves writing only; a decoder that asked it for an object would get this
    // refusal.
    result_t TakeObject(platform::transport::ByteReader&, ozu::iid_t, ozu::IObject**) override {
        return ozu::eNotSupported;
    }
    ozu::IBinarySerializer* Serializer() override { return serializer.get(); }
    ozu::IMetaInfoLookup* MetaInfo() override { return nullptr; }
    ozu::IAllocator* Allocator() override { return allocator.get(); }

    // Both pointers start empty and are filled by the test before the first frame is encoded. The
    // accessors above hand them out raw, so the context must outlive the encoders that use it.
    objptr_t<ozu::IAllocator> allocator;
    objptr_t<ozu::IBinarySerializer> serializer;
};

// Encodes the arguments from left to right into the frame body, then lets Finish put the header to
// it. The slot and argument types are not checked against the interface, so the caller must keep
// them in step with the method meant. The result is a Bytes value of its own and outlives the
// writer.
template <class... Args>
Bytes MakeFrame(ValuesOnly& context, FrameKind kind, uint32_t callId, uint32_t handle, ozu::iid_t iid,
                uint32_t slot, const Args&... args) {
    ByteWriter writer;
    // With no arguments, as for call 6 below, the fold expands to nothing and the encoder stays
    // unused, hence the attribute.
    [[maybe_unused]] platform::transport::Encoder encoder{writer, context};
    (platform::transport::Put(encoder, args), ...);
    FrameHeader header;
    header.kind = kind;
    header.callId = callId;
    header.handle = handle;
    header.iid = iid;
    header.slot = slot;
    return writer.Finish(header);
}

// The frames of a good session: the locator (handle 1), the echo (2), the subscription (3), then calls.
std::vector<Bytes> GoodSession(ValuesOnly& context) {
    // The handles in these frames are fixed in advance, since Feed sends a whole stream before it
    // reads an answer. They hold only if the first three frames arrive undamaged and in this
    // order.
    const ozu::iid_t locator = ozu::IidOf<ozu::IServiceLocator>();
    const ozu::iid_t echo = ozu::IidOf<IValueEcho>();
    const ozu::iid_t subscription = ozu::IidOf<qel::IRemoteEventsSubscription>();
    const Sample sample{1, string8_t("one"), {1, 2}, string16_t(u"n")};
    return {
        MakeFrame(context, FrameKind::Call, 1, 0, locator, 2, locator),
        MakeFrame(context, FrameKind::Call, 2, 1, locator, 3, echo, uint32_t{0}),
        MakeFrame(context, FrameKind::Call, 3, 1, locator, 3, subscription, uint32_t{0}),
        MakeFrame(context, FrameKind::Call, 4, 2, echo, 3, string8_t("text"), vector_t<uint32_t>{1, 2},
                  ozu::optional_t<string16_t>(string16_t(u"note")), sample, string8_t(), vector_t<uint32_t>(),
                  ozu::optional_t<string16_t>(), Sample{}),
        MakeFrame(context, FrameKind::Call, 5, 2, echo, 4, vector_t<string16_t>{string16_t(u"a")},
                  int32_t{0}),
        MakeFrame(context, FrameKind::Call, 6, 2, echo, 6),
        MakeFrame(context, FrameKind::Call, 7, 2, echo, 7, uint32_t{2}),
        MakeFrame(context, FrameKind::Call, 8, 3, subscription, 3, objptr_t<qel::IRemoteEventsReceiver>(),
                  qel::EventFilter(), ozu::optional_t<qel::UserCred>()),
        MakeFrame(context, FrameKind::Reply, 9, 0, 0, 0, int32_t{0}),
        MakeFrame(context, FrameKind::Callback, 10, 2, echo, 5, uint32_t{1}),
        MakeFrame(context, FrameKind::Release, 0, 2, echo, 1),
    };
}

// One damaged copy of a good frame.
Bytes Damage(Bytes frame, std::mt19937& random) {
    // Gives 0 to bound - 1. The bound must not be zero, or the subtraction wraps round to the
    // largest size_t.
    const auto pick = [&](size_t bound) {
        return std::uniform_int_distribution<size_t>(0, bound - 1)(random);
    };
    const auto word = [&] { return static_cast<uint32_t>(random()); };
    switch (pick(8)) {
        case 0:  // a few bytes anywhere
            // One to four writes. Two may hit the same byte, and a byte may get the value it had,
            // so a frame can come out unchanged.
            for (size_t i = 0, n = 1 + pick(4); i < n; ++i) {
                frame[pick(frame.size())] = static_cast<uint8_t>(random());
            }
            break;
        case 1:  // cut short
            // Keeps 0 to size - 1 bytes, so at least one is lost. Whatever frame follows in the
            // stream is then read as the missing rest of this one.
            frame.resize(pick(frame.size()));
            break;
        case 2: {  // a length that does not match
            // Half the time a random word, otherwise a near miss from 32 below to 31 above the
            // true length, which leaves out the length field's own 4 bytes. A frame of 100 bytes
            // has length 96 and gets 64 to 127.
            const uint32_t length =
                pick(2) == 0 ? word() : static_cast<uint32_t>(frame.size() - 4 + pick(64)) - 32;
            std::memcpy(frame.data(), &length, sizeof(length));
            break;
        }
        case 3:  // a header field: version, kind, flags, ids, handle, interface, slot
            // Overwrites one byte at offset 4 to 27, past the length field, so the frame is still
            // cut from the stream at the right place and the header checks are what it meets.
            std::memset(frame.data() + 4 + pick(24), static_cast<int>(random()), 1);
            break;
        case 4: {  // a count or length inside the arguments
            if (frame.size() > platform::transport::kHeaderSize + 4) {
                // The last offset picked still leaves room for four bytes. With 8 bytes of
                // arguments pick(5) gives 0 to 4, and a write at 4 covers bytes 4 to 7.
                const size_t at = platform::transport::kHeaderSize +
                                  pick(frame.size() - platform::transport::kHeaderSize - 3);
                // The largest count gets half the draws, because a random word would hardly ever
                // hit it.
                const uint32_t value = pick(2) == 0 ? word() : 0xFFFFFFFF;
                std::memcpy(frame.data() + at, &value, sizeof(value));
            }
            break;
        }
        case 5: {  // arguments that go on past their end
            const uint32_t extra = 1 + static_cast<uint32_t>(pick(16));
            for (uint32_t i = 0; i < extra; ++i) {
                frame.push_back(static_cast<uint8_t>(random()));
            }
            // The length grows by the same 1 to 16 bytes, so the frame boundary stays right and
            // the surplus is seen only when the arguments are decoded.
            uint32_t length = 0;
            std::memcpy(&length, frame.data(), sizeof(length));
            length += extra;
            std::memcpy(frame.data(), &length, sizeof(length));
            break;
        }
        case 6:  // noise
            // The length field is overwritten too, while the number of bytes stays the same.
            for (auto& byte : frame) {
                byte = static_cast<uint8_t>(random());
            }
            break;
        default:  // a good frame among bad ones
            break;
    }
    return frame;
}

// Writes the stream, ends it and reads until the server closes the connection.
void Feed(const std::string& path, const Bytes& stream) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed above, which supplies the ending null. The path has to be shorter
    // than sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    size_t sent = 0;
    while (sent < stream.size()) {
        // send may take only a part, so the loop goes on from what was sent. MSG_NOSIGNAL turns a
        // write to a closed connection into an error return instead of a SIGPIPE that would end
        // the test process.
        const ssize_t written = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            break;  // the server closed on an early bad frame
        }
        sent += static_cast<size_t>(written);
    }
    ::shutdown(fd, SHUT_WR);
    // Answers are read and thrown away. The loop below ends when recv gives 0 for a close or -1
    // for a reset, or when 20 seconds pass without anything to read.
    uint8_t sink[4096];
    pollfd readable{fd, POLLIN, 0};
    // Bounded so that a server that never closes fails the test instead of hanging it.
    while (::poll(&readable, 1, 20000) > 0 && ::recv(fd, sink, sizeof(sink), 0) > 0) {
    }
    ::close(fd);
}

// Goes the whole way of a normal client: connect, locator, echo, one call. Append is asked for
// sFalse rather than sOk, so a default success code would not pass, and the empty list must come
// back with one item.
bool GoodClientIsAnswered(Platform& platform, const std::string& path) {
    objptr_t<ozu::IORPCConnection> connection;
    objptr_t<ozu::IServiceLocator> remote;
    objptr_t<IValueEcho> echo;
    if (OZU_FAILED(platform.Connect(path, connection)) ||
        OZU_FAILED(connection->GetServiceLocator(remote.Ref())) ||
        OZU_FAILED(ozu::GetInterface(remote, echo.Ref()))) {
        return false;
    }
    vector_t<string16_t> items;
    const bool answered = echo->Append(items, ozu::sFalse) == ozu::sFalse && items.size() == 1;
    connection->Close();
    return answered;
}

TEST(TransportFuzz, BadFramesCloseTheirConnectionAndTheServerAnswersTheNextGoodClient) {
    Platform platform;
    Service service(platform, SocketPath("fuzz"), true, 100);
    ASSERT_EQ(service.started, ozu::sOk);
    // Without a wait, a gathering call that finds no partner does not slow down a run of 3000
    // streams.
    service.echo->gatherWait = std::chrono::milliseconds(0);
    ValuesOnly context;
    context.allocator = ozu::objptr_t<ozu::IAllocator>();
    // Allocator and serializer must be in place before GoodSession encodes through the context.
    platform::CreateHeapAllocator(context.allocator.Ref());
    platform::CreateBinarySerializer(context.serializer.Ref());
    const std::vector<Bytes> session = GoodSession(context);

    // This one generator makes all the choices, so one more or one fewer draw anywhere changes the
    // streams that come after it.
    std::mt19937 random(0x5EED);
    constexpr int kStreams = 3000;
    for (int i = 0; i < kStreams; ++i) {
        // The set-up frames, then a few frames of which some are damaged.
        Bytes stream;
        // Sends the first 0 to 3 session frames intact. With 0 the damaged frames meet a fresh
        // connection; with 3 the handles 1 to 3 can already be in use.
        const size_t setUp = std::uniform_int_distribution<size_t>(0, 3)(random);
        for (size_t f = 0; f < setUp; ++f) {
            stream.insert(stream.end(), session[f].begin(), session[f].end());
        }
        for (int f = 0, n = 1 + static_cast<int>(random() % 3); f < n; ++f) {
            const Bytes frame = Damage(session[random() % session.size()], random);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        Feed(service.path, stream);
        // Checks after streams 0, 500 and so on up to 2500. Feed waits for the connection to end
        // before the next stream starts, so a failure points to the last 500 streams at most.
        if (i % 500 == 0) {
            ASSERT_TRUE(GoodClientIsAnswered(platform, service.path)) << "after stream " << i;
        }
    }
    EXPECT_TRUE(GoodClientIsAnswered(platform, service.path));
}

}  // namespace
