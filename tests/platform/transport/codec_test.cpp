/*
 * Encodes values with the transport codec, decodes the bytes again and compares, with no
 * connection involved. The fixture's helpers put a value through an Encoder into a ByteWriter, cut
 * off the frame header and feed the rest to a Decoder over a ByteReader, sharing one Context for
 * allocator, serializer and type descriptions. Besides round trips, the tests check exact byte
 * layouts and that damaged input is refused: encodings cut short, counts larger than the bytes
 * left, bad flags, foreign variant codes and nesting that is too deep.
 */
#include "qel_common/transport/codec.h"

#include <gtest/gtest.h>

#include "qel_common/transport/marshal.h"
#include "tests/platform/transport/transport_fixture.h"

namespace {

using namespace transport_test;
using ozu::types::variant_t;
using ozu::types::VariantType;
using platform::transport::ByteReader;
using platform::transport::ByteWriter;
using platform::transport::Decoder;
using platform::transport::Encoder;

// The codec's services without a connection: objects cannot travel.
class Context : public platform::transport::CodecContext {
public:
    // Sample is registered so that its description can be looked up through MetaInfo(), both for
    // plain Sample values and for the settings inside a task.
    Context() {
        platform::CreateHeapAllocator(m_allocator.Ref());
        platform::CreateBinarySerializer(m_serializer.Ref());
        platform::CreateMetaInfoRegistry(m_registry.Ref());
        m_registry->RegisterMetaInfo(&ozu::meta::MetaInfoOf<Sample>());
    }

    result_t PutObject(ByteWriter&, ozu::IObject*, ozu::iid_t) override { return ozu::eNotSupported; }
    result_t TakeObject(ByteReader&, ozu::iid_t, ozu::IObject**) override { return ozu::eNotSupported; }
    // These getters lend plain pointers; the references stay with the context, which has to
    // outlive the encoders and decoders that use it.
    ozu::IBinarySerializer* Serializer() override { return m_serializer.get(); }
    ozu::IMetaInfoLookup* MetaInfo() override { return m_registry.get(); }
    ozu::IAllocator* Allocator() override { return m_allocator.get(); }

private:
    objptr_t<ozu::IAllocator> m_allocator;
    objptr_t<ozu::IBinarySerializer> m_serializer;
    objptr_t<platform::MetaInfoRegistry> m_registry;
};

class Codec : public testing::Test {
protected:
    template <class T>
    std::vector<uint8_t> Encode(const T& value) {
        // The writer owns the frame and Finish returns a reference to it, so the bytes after the
        // header are copied out before the writer goes.
        ByteWriter writer;
        Encoder encoder{writer, context};
        EXPECT_EQ(platform::transport::Put(encoder, value), ozu::sOk);
        std::vector<uint8_t>& frame = writer.Finish({});
        return std::vector<uint8_t>(frame.begin() + platform::transport::kHeaderSize, frame.end());
    }

    // Decodes all of bytes into value; a failure when they do not hold exactly one value.
    template <class T>
    result_t Decode(const std::vector<uint8_t>& bytes, size_t length, T& value) {
        // The length is separate from the vector so that a caller can hide the tail of an encoding
        // without changing the bytes.
        ByteReader reader(bytes.data(), bytes.data() + length);
        Decoder decoder{reader, context};
        const result_t result = platform::transport::Take(decoder, value);
        // Bytes left over turn a success into eInvalidSize, so a decoder that reads too little is
        // noticed. A failure from Take is passed on as it is.
        return OZU_SUCCEEDED(result) && reader.Left() != 0 ? ozu::eInvalidSize : result;
    }

    // Uses a value-initialized target, so members that the decoder does not set would differ from
    // the source.
    template <class T>
    T RoundTrip(const T& value) {
        const std::vector<uint8_t> bytes = Encode(value);
        T back{};
        EXPECT_EQ(Decode(bytes, bytes.size(), back), ozu::sOk);
        return back;
    }

    // Every cut of the encoding short of its end fails, and leaves the target usable.
    template <class T>
    void ExpectEveryCutFails(const T& value) {
        const std::vector<uint8_t> bytes = Encode(value);
        // Starts at 0, the empty input, and stops one byte before the full size. For the 9 bytes
        // of a five-byte range that is lengths 0 to 8.
        for (size_t length = 0; length < bytes.size(); ++length) {
            T back{};
            EXPECT_TRUE(OZU_FAILED(Decode(bytes, length, back))) << length << " of " << bytes.size();
        }
    }

    Context context;
};

// Fills the kinds of member an event can carry: a negative id, an optional user, two additional
// fields with different variant types and one runtime field.
qel::Event SampleEvent() {
    qel::Event event(qel::types::EventName::Type{}, qel::types::DangerLevel::Type{},
                     qel::types::Initiator::Type{});
    event.id = -5;
    event.user = qel::UserInfo{0, string16_t(u"root")};
    event.AddData(qel::types::AdditionalName::Type{}, string8_t("path"));
    event.AddData(qel::types::AdditionalName::Type{}, uint64_t{9});
    event.runtimeFields.push_back(qel::RuntimeField{3, variant_t::Make<VariantType::Bool>(true)});
    return event;
}

qel::core::TaskInfo SampleTask() {
    qel::core::TaskInfo task;
    task.taskId = 12;
    task.taskName = string16_t(u"Scan_My_Computer");
    task.user = qel::UserInfo{1000, string16_t(u"user")};
    task.ownerTaskId = 4u;
    task.cgroup = string8_t("vorn.slice");
    Sample settings{3, string8_t("settings"), {1, 2}, std::nullopt};
    // The settings pointer takes ownership, so it needs a heap copy of the local Sample together
    // with the allocator that made it. The copy has to come first, because Detach gives the
    // allocator reference away to attach.
    objptr_t<ozu::IAllocator> allocator;
    platform::CreateHeapAllocator(allocator.Ref());
    void* copy = ozu::meta::MetaInfoOf<Sample>().helper->CreateCopy(&settings, allocator.get());
    task.settings.attach(copy, &ozu::meta::MetaInfoOf<Sample>(), allocator.Detach());
    return task;
}

TEST_F(Codec, ScalarsStringsVectorsAndOptionalsRoundTrip) {
    EXPECT_EQ(RoundTrip(true), true);
    EXPECT_EQ(RoundTrip(int8_t{-3}), -3);
    EXPECT_EQ(RoundTrip(uint64_t{0xFEDCBA9876543210}), 0xFEDCBA9876543210);
    EXPECT_EQ(RoundTrip(-2.5), -2.5);
    EXPECT_EQ(RoundTrip(qel::Role::Auditor), qel::Role::Auditor);
    for (const char* text : {"", "a", "with\0zero", "a longer text than the inline buffer holds"}) {
        EXPECT_EQ(RoundTrip(string8_t(text)), string8_t(text));
    }
    // The explicit length of 3 makes the zero byte part of the text, which shows that the codec
    // goes by the length and not by a terminator.
    const string8_t zero("a\0b", 3);
    EXPECT_EQ(RoundTrip(zero), zero);
    const vector_t<string16_t> texts{string16_t(u""), string16_t(u"two"), string16_t(u"\u20ac")};
    EXPECT_EQ(RoundTrip(texts), texts);
    EXPECT_EQ(RoundTrip(ozu::optional_t<uint32_t>()), ozu::optional_t<uint32_t>());
    EXPECT_EQ(RoundTrip(ozu::optional_t<string8_t>(string8_t("x"))),
              ozu::optional_t<string8_t>(string8_t("x")));
}

TEST_F(Codec, FixedArraysTravelWithoutACount) {
    const std::array<uint32_t, 3> numbers{1, 0xFFFFFFFF, 7};
    // Three numbers of 4 bytes each make 12. The type already fixes the number of elements, so a
    // count would only add bytes.
    EXPECT_EQ(Encode(numbers).size(), 12u);
    EXPECT_EQ(RoundTrip(numbers), numbers);
    const std::array<string8_t, 2> texts{string8_t("a"), string8_t("")};
    EXPECT_EQ(RoundTrip(texts), texts);
    // The last text is empty, yet cutting into its encoding must still fail, because its length
    // has to be read.
    ExpectEveryCutFails(texts);
}

TEST_F(Codec, AZeroTerminatedTextArrivesAsAPointerIntoTheCalleesCopyAndNullStaysNull) {
    using Text = platform::transport::Param<ozu::types::cstr16_t>;
    // The casts give the three values one pointer type, which the initializer list needs to deduce
    // its element type.
    for (const char16_t* sent : {static_cast<const char16_t*>(u"/usr/bin/true"),
                                 static_cast<const char16_t*>(u""), static_cast<const char16_t*>(nullptr)}) {
        ByteWriter writer;
        Encoder encoder{writer, context};
        ASSERT_EQ(Text::Request(encoder, sent), ozu::sOk);
        std::vector<uint8_t>& frame = writer.Finish({});
        ByteReader reader(frame.data() + platform::transport::kHeaderSize, frame.data() + frame.size());
        Decoder decoder{reader, context};
        // Pass returns a pointer into this storage, so it has to stay alive for as long as the
        // received text is used.
        Text::Storage storage;
        ASSERT_EQ(Text::TakeRequest(decoder, storage), ozu::sOk);
        EXPECT_EQ(reader.Left(), 0u);
        const char16_t* received = Text::Pass(storage);
        // Null and the empty text must stay apart: u"" has to arrive as a valid pointer to an
        // empty text, null as null.
        if (sent == nullptr) {
            EXPECT_EQ(received, nullptr);
        } else {
            ASSERT_NE(received, nullptr);
            // A different address shows that the callee got its own copy and not the caller's
            // pointer.
            EXPECT_NE(received, sent);
            EXPECT_EQ(std::u16string_view(received), std::u16string_view(sent));
        }
    }
}

TEST_F(Codec, VariantsRoundTripByTheirCode) {
    ozu::types::blob_t bytes{0, 1, 255};
    // The order matters: the checks after the loop pick entries 6, 13 and 15, the Int64, the
    // String8 and the Blob.
    const variant_t values[] = {
        variant_t(),
        variant_t::Make<VariantType::Null>(),
        variant_t::Make<VariantType::Bool>(true),
        variant_t::Make<VariantType::Int8>(int8_t{-8}),
        variant_t::Make<VariantType::Int16>(int16_t{-16}),
        variant_t::Make<VariantType::Int32>(-32),
        variant_t::Make<VariantType::Int64>(int64_t{-64}),
        variant_t::Make<VariantType::UInt8>(uint8_t{8}),
        variant_t::Make<VariantType::UInt16>(uint16_t{16}),
        variant_t::Make<VariantType::UInt32>(32u),
        variant_t::Make<VariantType::UInt64>(uint64_t{64}),
        variant_t::Make<VariantType::Double>(0.5),
        variant_t::Make<VariantType::DateTime>(int64_t{133000000000000000}),
        variant_t::Make<VariantType::String8>(string8_t("narrow")),
        variant_t::Make<VariantType::String16>(string16_t(u"wide")),
        variant_t::Make<VariantType::Blob>(bytes),
    };
    for (const variant_t& value : values) {
        const variant_t back = RoundTrip(value);
        ASSERT_EQ(back.Type(), value.Type());
        // Same code and same value bytes.
        EXPECT_EQ(Encode(back), Encode(value)) << value.Type();
    }
    // Comparing encodings alone would miss a value dropped on the way out, since both sides would
    // then lack it. Reading some values by type closes that gap.
    EXPECT_EQ(RoundTrip(values[13]).Get<VariantType::String8>(), string8_t("narrow"));
    EXPECT_EQ(RoundTrip(values[15]).Get<VariantType::Blob>(), bytes);
    EXPECT_EQ(RoundTrip(values[6]).Get<VariantType::Int64>(), -64);
}

TEST_F(Codec, VariantsThatPointIntoThisProcessDoNotTravel) {
    // Both variants hold addresses of this array, which mean nothing in another process, so Put
    // has to refuse them instead of writing the addresses.
    const uint8_t data[] = {1, 2};
    const variant_t values[] = {
        variant_t::Make<VariantType::ByteRange>(ozu::types::range_t<const unsigned char*>(data, data + 2)),
        variant_t::Make<VariantType::Pointer + VariantType::Int32>(static_cast<const void*>(data)),
    };
    for (const variant_t& value : values) {
        ByteWriter writer;
        Encoder encoder{writer, context};
        EXPECT_EQ(platform::transport::Put(encoder, value), ozu::eNotSupported) << value.Type();
    }
    // Nor are their codes accepted from a peer.
    for (const uint32_t code :
         {uint32_t{VariantType::ByteRange}, uint32_t{VariantType::Pointer}, uint32_t{999}}) {
        // The code fills the first four bytes and the other four stay zero. Four zero bytes are a
        // complete empty byte range, so ByteRange has to be refused for its code and not for want
        // of data.
        std::vector<uint8_t> bytes(8, 0);
        std::memcpy(bytes.data(), &code, sizeof(code));
        variant_t back;
        EXPECT_TRUE(OZU_FAILED(Decode(bytes, bytes.size(), back))) << code;
    }
}

TEST_F(Codec, RecordsRoundTripMemberByMemberAndDescribedStructuresThroughTheSerializer) {
    const qel::Event event = SampleEvent();
    const qel::Event back = RoundTrip(event);
    EXPECT_EQ(back.id, event.id);
    EXPECT_EQ(back.date, event.date);
    EXPECT_EQ(back.user->name, string16_t(u"root"));
    // The counts are asserted before the elements are indexed, so a short result ends the test
    // instead of reading past the end.
    ASSERT_EQ(back.additionalFields.size(), 2u);
    EXPECT_EQ(back.additionalFields[0].data.Get<VariantType::String8>(), string8_t("path"));
    ASSERT_EQ(back.runtimeFields.size(), 1u);
    EXPECT_EQ(back.runtimeFields[0].name, 3u);

    const qel::core::TaskInfo task = SampleTask();
    const qel::core::TaskInfo taskBack = RoundTrip(task);
    EXPECT_EQ(taskBack.taskName, task.taskName);
    EXPECT_EQ(taskBack.ownerTaskId, task.ownerTaskId);
    EXPECT_EQ(taskBack.cgroup, task.cgroup);
    // The cast yields a typed pointer into the decoded task, which must outlive it, and the
    // assertion below covers a null result.
    const Sample* settings = ozu::anydescrptr_cast<Sample>(taskBack.settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->name, string8_t("settings"));

    const Sample sample{9, string8_t("nine"), {9, 9}, string16_t(u"n")};
    const Sample sampleBack = RoundTrip(sample);
    EXPECT_EQ(sampleBack.code, 9u);
    EXPECT_EQ(sampleBack.note, sample.note);
}

TEST_F(Codec, AByteRangeIsReadWhereItLiesInTheBytes) {
    const uint8_t blob[] = {0, 1, 0xFE, 0xFF, 7};
    const std::vector<uint8_t> bytes = Encode(ozu::types::const_blob_range_t(blob, blob + sizeof blob));
    // A four-byte count comes before the data: 4 + 5 makes 9 bytes.
    ASSERT_EQ(bytes.size(), 4 + sizeof blob);
    ozu::types::const_blob_range_t back;
    ASSERT_EQ(Decode(bytes, bytes.size(), back), ozu::sOk);
    // The decoded range points into the input just behind the count, without a copy, so the
    // encoded bytes have to outlive it.
    EXPECT_EQ(back.data(), bytes.data() + 4);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), std::vector<uint8_t>(blob, blob + sizeof blob));
    const std::vector<uint8_t> none = Encode(ozu::types::const_blob_range_t());
    EXPECT_EQ(none, (std::vector<uint8_t>{0, 0, 0, 0}));
    ASSERT_EQ(Decode(none, none.size(), back), ozu::sOk);
    EXPECT_TRUE(back.empty());
    // The count says 6 but only two bytes follow.
    const std::vector<uint8_t> longer{6, 0, 0, 0, 1, 2};
    EXPECT_EQ(Decode(longer, longer.size(), back), platform::transport::kBadBytes);
    ExpectEveryCutFails(ozu::types::const_blob_range_t(blob, blob + sizeof blob));
}

qel::PatchInfo SamplePatch() {
    // The values are fixed, so separate calls give equal patches and a test can compare against a
    // fresh one. Only one of the two optional members checked below, eula, is set.
    qel::PatchInfo patch;
    patch.id = ozu::GuidFromString("00112233-4455-6677-8899-AABBCCDDEEFF");
    patch.description = string8_t("A patch");
    patch.eula = qel::PatchAgreement{ozu::GuidFromString("FFEEDDCC-BBAA-9988-7766-554433221100"),
                                     string8_t("terms"), string8_t("/opt/license.txt")};
    patch.state = qel::types::PatchState::InstallFailed;
    return patch;
}

TEST_F(Codec, IdentifiersTravelAsTheirSixteenBytes) {
    const ozu::guid_t id = ozu::GuidFromString("00112233-4455-6677-8899-AABBCCDDEEFF");
    const std::vector<uint8_t> bytes = Encode(id);
    // No count goes before the identifier, and its bytes keep the order they have in memory.
    EXPECT_EQ(bytes, std::vector<uint8_t>(id.bytes.begin(), id.bytes.end()));
    EXPECT_EQ(RoundTrip(id), id);
    const qel::PatchInfo back = RoundTrip(SamplePatch());
    EXPECT_EQ(back.id, SamplePatch().id);
    ASSERT_TRUE(back.eula.has_value());
    EXPECT_EQ(back.eula->id, SamplePatch().eula->id);
    EXPECT_EQ(back.eula->textFile, string8_t("/opt/license.txt"));
    EXPECT_FALSE(back.ixaStatement.has_value());
    EXPECT_EQ(back.state, qel::types::PatchState::InstallFailed);
}

TEST_F(Codec, CutEncodingsFail) {
    // Together these samples put cuts inside optionals, variants, vectors, identifiers, nested
    // records and structures written by the serializer.
    ExpectEveryCutFails(SampleEvent());
    ExpectEveryCutFails(SamplePatch());
    ExpectEveryCutFails(SampleTask());
    ExpectEveryCutFails(Sample{1, string8_t("one"), {1}, string16_t(u"1")});
    ExpectEveryCutFails(vector_t<string8_t>{string8_t("a"), string8_t("bc")});
}

TEST_F(Codec, CountsBeyondTheBytesLeftAndBadFlagsAreRefused) {
    // The first case claims 0xFFFFFFFF elements with four bytes left. The second claims 3, which
    // need 12 bytes, and has 8. Both have to fail with the vector still empty.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"huge vector", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
        {"vector longer than its bytes", {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        vector_t<uint32_t> numbers;
        EXPECT_EQ(Decode(c.bytes, c.bytes.size(), numbers), platform::transport::kBadBytes) << c.name;
        EXPECT_TRUE(numbers.empty()) << c.name;
    }
    // The length claims 0x7FFFFFFF with a single byte behind it. The old text must survive, so the
    // target may change only once the length has been checked.
    const std::vector<uint8_t> hugeText{0xFF, 0xFF, 0xFF, 0x7F, 'a'};
    string16_t text(u"kept");
    EXPECT_EQ(Decode(hugeText, hugeText.size(), text), platform::transport::kBadBytes);
    EXPECT_EQ(text, string16_t(u"kept"));
    for (const uint8_t flag : {uint8_t{2}, uint8_t{0xFF}}) {
        bool value = false;
        EXPECT_EQ(Decode({flag}, 1, value), platform::transport::kBadBytes);
        ozu::optional_t<uint8_t> optional;
        // The zero after the flag is there as a value for the optional, so a missing byte cannot
        // be what makes this fail.
        EXPECT_EQ(Decode({flag, 0}, 2, optional), platform::transport::kBadBytes);
    }
}

TEST_F(Codec, ValuesNestedTooDeeplyAreRefused) {
    // A message whose parameter is a message, and so on: each level is a record, a vector and an optional.
    const auto nested = [](int levels) {
        qel::TrMessage message;
        // Wraps from the inside out: the message so far moves into the parameter of a new outer
        // one. With levels = 2 the result is a message in a message in a message; with 0 it is a
        // plain one.
        for (int i = 0; i < levels; ++i) {
            qel::TrMessage outer;
            outer.params.push_back(qel::TrMessage::Param{std::nullopt, std::move(message)});
            message = std::move(outer);
        }
        return message;
    };
    // The limit falls between 7 wraps, 28 levels of values, and 8 wraps, 32 levels.
    const struct {
        int levels;
        bool accepted;
    } cases[] = {{0, true}, {2, true}, {7, true}, {8, false}, {100, false}};  // four levels of values each
    for (const auto& c : cases) {
        // Encode expects success at all these depths, even 100; the refusal is checked on the
        // decoding side.
        const std::vector<uint8_t> bytes = Encode(nested(c.levels));
        qel::TrMessage back;
        EXPECT_EQ(OZU_SUCCEEDED(Decode(bytes, bytes.size(), back)), c.accepted) << c.levels;
    }
}

}  // namespace
