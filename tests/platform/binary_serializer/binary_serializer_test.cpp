/*
 * Exercises the binary serializer through whole values: encoding, decoding, held structures of
 * varying type, and damaged input. Test structures are described to the ozu::meta layer by
 * Described specializations, and the fixture registers their descriptions in a root locator
 * together with a heap, a tracer and the serializer. Values are mostly encoded by
 * qel::tools::AnyToBlob, which works through that root, and decoded either by AnyFromBlob or by
 * the serializer directly. Several tests patch bytes at fixed offsets, so the order of the
 * described fields and the width of the counts are part of what they rely on.
 */
#include "platform/binary_serializer/binary_serializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "ozu/containers/optional.h"
#include "ozu/meta/describe.h"
#include "ozu/trace/recording_tracer.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "tests/ozu/containers/counting_allocator.h"

namespace {

// The fixed underlying type gives the field two bytes in the encoding and lets a variable hold
// whatever 16-bit number a damaged input brings.
enum class Mode : uint16_t { Off = 0, On = 3 };

struct Entry {
    uint32_t id = 0;
    ozu::types::string16_t label;
    bool operator==(const Entry& other) const { return id == other.id && label == other.label; }
};

// Has a field of each kind the tests encode: integers, a bool, a double, an enumeration, a fixed
// array, three string widths, lists, optionals and a nested structure. A new field must also go
// into operator== and into kFields, or a lost value would pass unnoticed.
struct Record {
    uint32_t version = 0;
    int64_t stamp = 0;
    bool enabled = false;
    double ratio = 0;
    Mode mode = Mode::Off;
    uint16_t triple[3] = {};
    ozu::types::string8_t path;
    ozu::types::string32_t wide;
    ozu::types::vector_t<ozu::types::string8_t> masks;
    ozu::types::vector_t<Entry> entries;
    ozu::optional_t<uint32_t> limit;
    ozu::optional_t<ozu::types::string8_t> comment;
    Entry main;

    bool operator==(const Record& o) const {
        // The ratio is compared by its bits because a damaged encoding can decode to NaN, which is
        // never equal to itself under ==; the fuzz test would then report a correct round trip as
        // a failure.
        return version == o.version && stamp == o.stamp && enabled == o.enabled &&
               std::memcmp(&ratio, &o.ratio, sizeof(ratio)) == 0 && mode == o.mode &&
               std::equal(triple, triple + 3, o.triple) && path == o.path && wide == o.wide &&
               masks == o.masks && entries == o.entries && limit == o.limit && comment == o.comment &&
               main == o.main;
    }
};

// Holds an interface pointer, which has no encoding, so serializing it must be refused.
struct WithInterface {
    ozu::objptr_t<ozu::IAllocator> allocator;
};

// A list of structures whose types vary from element to element.
struct Bundle {
    ozu::types::vector_t<ozu::any_struct_t> parts;
};

}  // namespace

// A specialization has to stand in a namespace that encloses its primary template, which is why
// the unnamed namespace is closed before these and opened again after them.
template <>
struct ozu::meta::Described<Entry> {
    static constexpr ozu::types::serid_t kId = 0x0EFA8E30;
    static constexpr const char* kName = "Entry";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Entry, id), OZU_META_FIELD(Entry, label)};
};

template <>
struct ozu::meta::Described<Record> {
    // The id is written right after the version byte, at offsets 1 to 4, and tells a reader which
    // structure follows.
    static constexpr ozu::types::serid_t kId = 0x6009A125;
    static constexpr const char* kName = "Record";
    // Fields are encoded in this order. Moving one shifts the offsets that BadBytesGiveResults
    // patches, such as 17 for enabled.
    static constexpr auto kFields = std::tuple{
        OZU_META_FIELD(Record, version), OZU_META_FIELD(Record, stamp), OZU_META_FIELD(Record, enabled),
        OZU_META_FIELD(Record, ratio),   OZU_META_FIELD(Record, mode),  OZU_META_FIELD(Record, triple),
        OZU_META_FIELD(Record, path),    OZU_META_FIELD(Record, wide),  OZU_META_FIELD(Record, masks),
        OZU_META_FIELD(Record, entries), OZU_META_FIELD(Record, limit), OZU_META_FIELD(Record, comment),
        OZU_META_FIELD(Record, main)};
};

template <>
struct ozu::meta::Described<WithInterface> {
    static constexpr ozu::types::serid_t kId = 0xD1345CF5;
    static constexpr const char* kName = "WithInterface";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(WithInterface, allocator)};
};

template <>
struct ozu::meta::Described<Bundle> {
    static constexpr ozu::types::serid_t kId = 0x3B1F0C62;
    static constexpr const char* kName = "Bundle";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Bundle, parts)};
};

namespace platform {
namespace {

using ozu::types::string8_t;

// Picks values that simple handling would spoil: the largest version, a negative stamp, a gap left
// at zero in triple, a character outside the 16-bit range, and empty strings standing inside
// lists.
Record Full() {
    Record r;
    r.version = 0xFFFFFFFF;
    r.stamp = -5;
    r.enabled = true;
    r.ratio = 0.25;
    r.mode = Mode::On;
    r.triple[0] = 1;
    r.triple[2] = 0xFFFF;
    // Long enough to need heap memory, while the short texts below can stay inside the string
    // object; both ways of storage get copied and replaced.
    r.path = "/var/opt/a path longer than the inline buffer";
    r.wide = ozu::types::string32_t(U"wide \U0001F600 text");
    r.masks = {string8_t("*.log"), string8_t(""), string8_t("a mask longer than fifteen bytes")};
    r.entries.push_back(Entry{1, ozu::types::string16_t(u"first")});
    r.entries.push_back(Entry{2, ozu::types::string16_t(u"")});
    r.limit = 42u;
    r.comment = string8_t("note");
    r.main = Entry{9, ozu::types::string16_t(u"main entry label")};
    return r;
}

class SerializerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateBinarySerializer(m_serializer.Ref()), ozu::sOk);
        ASSERT_EQ(CreateRootLocator(m_root.Ref()), ozu::sOk);
        ozu::objptr_t<ozu::IAllocator> heap;
        ASSERT_EQ(CreateHeapAllocator(heap.Ref()), ozu::sOk);
        ASSERT_EQ(m_root->Register(heap), ozu::sOk);
        ASSERT_EQ(m_root->Register(m_serializer), ozu::sOk);
        // The tracer is a plain member of the fixture, so it has to outlive the root's reference
        // to it. TearDown clears the root first, and m_tracer, declared first, is destroyed last.
        ASSERT_EQ(m_root->Register(ozu::objptr_t<ozu::ITracer>(&m_tracer)), ozu::sOk);
        // Has to come before the lookup below, which asks the root for the provider that this call
        // adds.
        ASSERT_EQ(AddMetaInfoServices(*m_root), ozu::sOk);
        ozu::objptr_t<ozu::IMetaInfoProvider> provider;
        ASSERT_EQ(ozu::GetInterface(m_root, provider.Ref()), ozu::sOk);
        // Registration lets a held structure be found by its id while decoding. WithInterface is
        // left out, as its test passes the description by hand.
        ASSERT_EQ(provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<Record>()), ozu::sOk);
        ASSERT_EQ(provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<Entry>()), ozu::sOk);
        ASSERT_EQ(provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<Bundle>()), ozu::sOk);
    }
    void TearDown() override { m_root->Clear(); }

    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value; after a
    // failure the test goes on with whatever the blob holds.
    std::vector<uint8_t> Bytes(const Record& record) {
        ozu::types::blob_t blob;
        EXPECT_EQ(qel::tools::AnyToBlob(m_root.get(), ozu::make_anydescrptr(m_root.get(), record), blob),
                  ozu::sOk);
        return std::vector<uint8_t>(blob.begin(), blob.end());
    }
    // Hands back the result unchecked so that tests can expect failures. It calls m_serializer
    // directly, which was created without services and so cannot build held structures.
    result_t Read(const std::vector<uint8_t>& bytes, Record& into) {
        return m_serializer->Deserialize(
            ozu::types::const_blob_range_t(bytes.data(), bytes.data() + bytes.size()),
            ozu::make_anydescrptr(m_root.get(), into), nullptr, 0);
    }

    ozu::RecordingTracer m_tracer;
    ozu::objptr_t<ozu::IBinarySerializer> m_serializer;
    ozu::objptr_t<RootLocator> m_root;
};

TEST_F(SerializerTest, BlobsRoundTrip) {
    // Keeps the other fields full while these are empty, so a wrongly sized empty part would shift
    // the fields after it.
    Record emptyStrings = Full();
    emptyStrings.path = string8_t();
    emptyStrings.masks = {};
    emptyStrings.limit.reset();
    emptyStrings.comment.reset();
    struct Case {
        const char* name;
        Record value;
    } cases[] = {{"default", Record{}}, {"full", Full()}, {"empty parts", emptyStrings}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ozu::types::blob_t blob;
        ASSERT_EQ(qel::tools::AnyToBlob(m_root.get(), ozu::make_anydescrptr(m_root.get(), c.value), blob),
                  ozu::sOk);
        EXPECT_EQ(blob[0], BinarySerializer::kFormatVersion);
        // Decoding into a full target shows that old contents are replaced: masks must become
        // empty and limit must lose its 42, not keep them.
        for (Record target : {Record{}, Full()}) {
            ASSERT_EQ(qel::tools::AnyFromBlob(m_root.get(), ozu::types::const_blob_range_t(blob),
                                              ozu::make_anydescrptr(m_root.get(), target)),
                      ozu::sOk);
            EXPECT_TRUE(target == c.value);
        }
    }
}

// A holder of a copy of value, made on the heap.
template <class T>
ozu::any_struct_t Held(const T& value) {
    ozu::objptr_t<ozu::IAllocator> heap;
    EXPECT_EQ(CreateHeapAllocator(heap.Ref()), ozu::sOk);
    const ozu::SerObjMetaInfo& meta = ozu::meta::MetaInfoOf<T>();
    void* copy = meta.helper->CreateCopy(&value, heap.get());
    ozu::any_struct_t held;
    // The holder receives the allocator that made the copy along with it. Detach passes on the
    // reference heap owns, so CreateCopy has to run before this line, while heap still points to
    // the allocator.
    held.attach(copy, &meta, heap.Detach());
    return held;
}

TEST_F(SerializerTest, HeldStructuresTravelWithTheirType) {
    ozu::objptr_t<ozu::IBinarySerializer> over;
    // Unlike m_serializer, this one is given the root, where it can look up the description that
    // belongs to an id found in the data.
    ASSERT_EQ(CreateBinarySerializerOver(m_root.get(), over.Ref()), ozu::sOk);
    Bundle bundle;
    bundle.parts.push_back(Held(Full()));
    // An empty holder between two full ones checks that absence is encoded too and that the third
    // element is still found in its place.
    bundle.parts.push_back(ozu::any_struct_t());
    bundle.parts.push_back(Held(Entry{7, ozu::types::string16_t(u"seven")}));
    const ozu::anydescrptr_t data = ozu::make_anydescrptr(m_root.get(), bundle);
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ozu::objptr_t<ozu::IAllocator> heap;
    ASSERT_EQ(ozu::GetInterface(m_root, heap.Ref()), ozu::sOk);
    ASSERT_EQ(over->Serialize(data, heap.get(), &bytes, &length, 0), ozu::sOk);
    std::vector<uint8_t> blob(bytes, bytes + length);
    // The serializer took the buffer from the allocator passed to it, so it goes back to the same
    // one, after the bytes have been copied out.
    heap->Free(bytes);
    const auto read = [&](ozu::IBinarySerializer& serializer, const std::vector<uint8_t>& from,
                          Bundle& into) {
        return serializer.Deserialize(ozu::types::const_blob_range_t(from.data(), from.data() + from.size()),
                                      ozu::make_anydescrptr(m_root.get(), into), nullptr, 0);
    };

    Bundle back;
    ASSERT_EQ(read(*over, blob, back), ozu::sOk);
    ASSERT_EQ(back.parts.size(), 3u);
    // The cast gives null when the held type is another one, so this checks the type before the
    // next line dereferences the pointer.
    ASSERT_NE(ozu::anydescrptr_cast<Record>(back.parts[0]), nullptr);
    EXPECT_TRUE(*ozu::anydescrptr_cast<Record>(back.parts[0]) == Full());
    EXPECT_EQ(back.parts[1].get(), nullptr);
    ASSERT_NE(ozu::anydescrptr_cast<Entry>(back.parts[2]), nullptr);
    EXPECT_TRUE(*ozu::anydescrptr_cast<Entry>(back.parts[2]) == (Entry{7, ozu::types::string16_t(u"seven")}));

    // Without services no held structure can be built; an id that nothing describes builds none.
    Bundle untouched;
    EXPECT_EQ(read(*m_serializer, blob, untouched), ozu::eNotSupported);
    std::vector<uint8_t> unknown = blob;
    const uint32_t recordId = ozu::meta::Described<Record>::kId;
    const uint32_t otherId = 0x7E57AB1E;
    const size_t at = 1 + 4 + 4 + 1;  // version, bundle id, element count, presence byte
    // Confirms that offset 10 really holds the first part's id before it is overwritten; should
    // the layout change, the test stops here and does not damage some other field.
    ASSERT_EQ(std::memcmp(&unknown[at], &recordId, 4), 0);
    std::memcpy(&unknown[at], &otherId, 4);
    EXPECT_EQ(read(*over, unknown, untouched), ozu::eMetaInfoNotFound);
    // Neither failed read may leave parts behind in the target.
    EXPECT_TRUE(untouched.parts.empty());
}

TEST_F(SerializerTest, AnyToBlobReplacesTheBlobAndSizesItExactly) {
    ozu::testing::CountingAllocator allocator;
    {
        const Record value = Full();
        const size_t length = Bytes(value).size();
        ozu::types::blob_t blob{ozu::abi_v1_allocator(&allocator)};
        ASSERT_EQ(qel::tools::AnyToBlob(m_root.get(), ozu::make_anydescrptr(m_root.get(), value), blob),
                  ozu::sOk);
        EXPECT_EQ(blob.size(), length);
        // The block behind the blob has no spare room: it was allocated at the exact encoded
        // length.
        EXPECT_EQ(allocator.BlockSize(blob.data()), length);
        const Record other{};
        ASSERT_EQ(qel::tools::AnyToBlob(m_root.get(), ozu::make_anydescrptr(m_root.get(), other), blob),
                  ozu::sOk);
        // The second encoding is shorter than the first, so an equal result shows that no old
        // bytes remain at the end.
        EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()), Bytes(other));
    }
}

TEST_F(SerializerTest, FailuresAreTracedAndKeepTheBlob) {
    ozu::types::blob_t blob{7, 7};
    const WithInterface unsupported;
    // Built by hand from a pointer and a description. The descriptor takes a pointer to non-const,
    // hence the cast, although the object is only to be read.
    const ozu::anydescrptr_t data{const_cast<WithInterface*>(&unsupported),
                                  &ozu::meta::MetaInfoOf<WithInterface>()};
    EXPECT_EQ(qel::tools::AnyToBlob(m_root.get(), data, blob), ozu::eNotSupported);
    EXPECT_EQ(blob.size(), 2u);
    const auto lines = m_tracer.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().text.find("qel_common/blob_tools:"), std::string::npos) << lines.back().text;
    // The trace quotes the checked expression as source text, so renaming a variable in it changes
    // this string as well.
    EXPECT_NE(lines.back().text.find("(serializer->Serialize(data, alloc, &ptr, len, SerMode)),"
                                     "(OZU_SUCCEEDED(_result)) failed: result = 0x80000042"),
              std::string::npos)
        << lines.back().text;
    EXPECT_NE(lines.back().text.find("Cannot serialize data"), std::string::npos);
}

// Takes the bytes by value, so the caller's good encoding stays intact for the next case. The
// offset must lie inside it.
std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST_F(SerializerTest, BadBytesGiveResults) {
    const std::vector<uint8_t> good = Bytes(Full());
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // Offsets: version 0, id 1-4, then the fields in order: version 5-8, stamp 9-16, enabled 17.
    std::vector<uint8_t> hugeCount = Bytes(Record{});
    // Counted from the end, where a default Record has fixed sizes: 4 for each empty list or
    // string, 1 for each absent optional and 4 for main's id, 18 bytes together.
    const size_t masksAt =
        hugeCount.size() - (4 + 4 + 1 + 1 + 4 + 4);  // masks, entries, limit, comment, main
    // Claims 0xFFFFFFFF masks where 14 bytes follow. The reader has to measure the count against
    // the data that is left.
    std::memset(hugeCount.data() + masksAt, 0xFF, 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        result_t result;
    } cases[] = {
        {"nothing", {}, ozu::eInvalidSize},
        {"version only", {1}, ozu::eInvalidSize},
        {"another version", WithByte(good, 0, 2), ozu::eInvalidVersion},
        {"another structure", WithByte(good, 1, 0x26), ozu::eInvalidType},
        {"a bool of 2", WithByte(good, 17, 2), ozu::eInvalidArgument},
        {"a byte left over", trailing, ozu::eInvalidSize},
        {"a count beyond the data", hugeCount, ozu::eInvalidSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record target = Full();
        EXPECT_EQ(Read(c.bytes, target), c.result);
    }
    // Tries each proper prefix, from no bytes up to one byte short. The exact code is left open
    // because it may depend on where the cut falls.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        Record target;
        EXPECT_TRUE(OZU_FAILED(Read(std::vector<uint8_t>(good.begin(), good.begin() + cut), target)));
    }
}

// Random inputs and damaged encodings, a few thousand of them from a fixed seed: nothing may crash or
// read past the bytes (the AddressSanitizer build checks that), every bad input gives a failure, and
// whatever is accepted is a value that encodes and decodes again to itself.
TEST_F(SerializerTest, FuzzedInputs) {
    // A fixed seed gives the same sequence in each run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(20240611);
    const std::vector<std::vector<uint8_t>> seeds = {Bytes(Record{}), Bytes(Full())};
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes;
        bool bad = false;
        // Of the 4000 rounds, 1000 are random bytes, 1000 are cut encodings and 2000 are damaged
        // ones.
        switch (round % 4) {
            case 0: {  // random bytes behind a wrong header
                bytes.resize(random() % 96);
                for (uint8_t& b : bytes) {
                    b = static_cast<uint8_t>(random());
                }
                // Random data could begin with the right version by chance; forcing another value
                // there makes failure certain and lets the round count as bad.
                if (!bytes.empty() && bytes[0] == BinarySerializer::kFormatVersion) {
                    bytes[0] = 0;
                }
                bad = true;
                break;
            }
            case 1: {  // a valid encoding cut short
                const auto& seed = seeds[random() % seeds.size()];
                // The remainder is at most size - 1, so the copy is always short by at least one
                // byte.
                bytes.assign(seed.begin(), seed.begin() + random() % seed.size());
                bad = true;
                break;
            }
            default: {  // a valid encoding with a few bytes changed
                bytes = seeds[random() % seeds.size()];
                for (int flips = 1 + random() % 4; flips > 0; --flips) {
                    // Skips the version and the id in bytes 0 to 4, so the damage reaches the
                    // fields and is not stopped at the header. The new byte may equal the old one,
                    // or just give another valid value, which is why these rounds are not marked
                    // bad.
                    bytes[5 + random() % (bytes.size() - 5)] = static_cast<uint8_t>(random());
                }
                break;
            }
        }
        Record target = Full();
        const result_t result = Read(bytes, target);
        if (bad) {
            EXPECT_TRUE(OZU_FAILED(result));
        }
        if (OZU_SUCCEEDED(result)) {
            ++accepted;
            Record again;
            // Whatever was accepted is encoded afresh and must decode to an equal value.
            ASSERT_EQ(Read(Bytes(target), again), ozu::sOk);
            EXPECT_TRUE(again == target);
        }
    }
    // Without one accepted input the round-trip check above would never have run.
    EXPECT_GT(accepted, 0) << "some damaged encodings stay well formed";
}

}  // namespace
}  // namespace platform
