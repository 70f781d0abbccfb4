/*
 * Tests the blob tools, which write a described structure into a blob as a storage tree and read
 * it back. The fixture builds a root locator from the real platform services and registers the
 * descriptions of three small structures defined here. StorageBlob turns a value into bytes for
 * the reading tests, and ToolLines picks out what the tools themselves traced. Build can be called
 * again within a test to leave out the storage factory or the serializer, while the tracer and its
 * recorded lines live on across rebuilds.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "ozu/meta/describe.h"
#include "ozu/streams/memory_io.h"
#include "ozu/trace/recording_tracer.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/storage/storage_tree.h"
#include "platform/storage_serializer/storage_serializer.h"
#include "qel_common/blob_tools/blob_tools.h"

namespace {

struct Item {
    int32_t weight = 0;
    ozu::types::string16_t label;
    bool operator==(const Item&) const = default;
};

// Mixes plain numbers, a string, a nested structure and a list of structures, so one round trip
// takes each of these kinds through the serializer. The defaulted comparison covers all the
// fields.
struct Detection {
    uint32_t version = 1;
    bool quarantined = false;
    ozu::types::string8_t path;
    Item main;
    ozu::types::vector_t<Item> items;
    bool operator==(const Detection&) const = default;
};

// Exists to be the wrong structure: its tree is well formed but names another id than the one
// Detection's reader expects.
struct Other {
    uint64_t stamp = 0;
};

}  // namespace

// The descriptions stand outside the unnamed namespace, because a specialization has to be
// declared in a scope that encloses its template. They must also come before the first use of
// MetaInfoOf for their type. The ids have to differ, since reading compares them to tell the
// structures apart.
template <>
struct ozu::meta::Described<Item> {
    static constexpr ozu::types::serid_t kId = 0x2B10B001;
    static constexpr const char* kName = "Item";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Item, weight), OZU_META_FIELD(Item, label)};
};
template <>
struct ozu::meta::Described<Detection> {
    static constexpr ozu::types::serid_t kId = 0x2B10B002;
    static constexpr const char* kName = "Detection";
    // A field left out of this list would not be described to the serializer, so a new member of
    // Detection belongs here too. The round trip with all fields set would then notice the gap.
    static constexpr auto kFields = std::tuple{
        OZU_META_FIELD(Detection, version), OZU_META_FIELD(Detection, quarantined),
        OZU_META_FIELD(Detection, path), OZU_META_FIELD(Detection, main), OZU_META_FIELD(Detection, items)};
};
template <>
struct ozu::meta::Described<Other> {
    static constexpr ozu::types::serid_t kId = 0x2B10B003;
    static constexpr const char* kName = "Other";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Other, stamp)};
};

namespace qel::tools {
namespace {

using ozu::types::blob_t;
using ozu::types::const_blob_range_t;

// Gives each field a value other than its default, so a lost field shows in the comparison. Some
// are edge values: the largest 32-bit version, a negative weight and an empty label on the second
// item.
Detection Full() {
    Detection d;
    d.version = 0xFFFFFFFF;
    d.quarantined = true;
    d.path = "/srv/data/a path longer than the inline buffer";
    d.main = Item{-7, ozu::types::string16_t(u"main")};
    d.items.push_back(Item{1, ozu::types::string16_t(u"first")});
    d.items.push_back(Item{2, ozu::types::string16_t(u"")});
    return d;
}

// The range is built from pointers into the blob, so the blob must outlive it and must not be
// resized meanwhile.
const_blob_range_t RangeOf(const blob_t& blob) {
    return const_blob_range_t(blob.data(), blob.data() + blob.size());
}

std::string NameOf(ozu::IStorage* node) {
    char name[64] = {};
    uint32_t size = sizeof(name);
    // The buffer starts zeroed, so a failed call yields an empty string as well as a test failure.
    EXPECT_EQ(node->GetName(name, size), ozu::sOk);
    return name;
}

// A root locator over the real platform services; the storage factory and the storage serializer can
// be left out to drive the tools through their failures.
class StorageBlobTest : public ::testing::Test {
protected:
    void SetUp() override { Build(true, true); }
    void TearDown() override { m_root->Clear(); }

    // Replaces the root locator with a new one, emptying the old one first. The allocator, tracer
    // and meta info services are registered in each build; only the last two services are
    // optional.
    void Build(bool withFactory, bool withSerializer) {
        if (m_root) {
            m_root->Clear();
        }
        m_root.reset();
        ASSERT_EQ(platform::CreateRootLocator(m_root.Ref()), ozu::sOk);
        ozu::objptr_t<ozu::IAllocator> heap;
        ASSERT_EQ(platform::CreateHeapAllocator(heap.Ref()), ozu::sOk);
        ASSERT_EQ(m_root->Register(heap), ozu::sOk);
        ASSERT_EQ(m_root->Register(ozu::objptr_t<ozu::ITracer>(&m_tracer)), ozu::sOk);
        ASSERT_EQ(platform::AddMetaInfoServices(*m_root), ozu::sOk);
        ozu::objptr_t<ozu::IMetaInfoProvider> provider;
        ASSERT_EQ(ozu::GetInterface(m_root.get(), provider.Ref()), ozu::sOk);
        // Item is registered in its own right because Detection contains it, both directly and in
        // a list.
        for (const ozu::SerObjMetaInfo* info :
             {&ozu::meta::MetaInfoOf<Item>(), &ozu::meta::MetaInfoOf<Detection>(),
              &ozu::meta::MetaInfoOf<Other>()}) {
            ASSERT_EQ(provider->RegisterMetaInfo(info), ozu::sOk);
        }
        if (withFactory) {
            ozu::objptr_t<ozu::IStorageFactory> factory;
            ASSERT_EQ(platform::CreateStorageFactory(factory.Ref()), ozu::sOk);
            ASSERT_EQ(m_root->Register(factory), ozu::sOk);
        }
        // The serializer is created from the locator, so it comes after the services registered
        // above. Its creation succeeds without the storage factory too, so that gap shows only
        // when a tool needs a tree.
        if (withSerializer) {
            ozu::objptr_t<ozu::IStorageSerializer2> serializer;
            ASSERT_EQ(platform::CreateStorageSerializer(m_root.get(), serializer.Ref()), ozu::sOk);
            ASSERT_EQ(m_root->Register(serializer), ozu::sOk);
        }
    }

    ozu::IServiceLocator* Locator() const { return m_root.get(); }

    template <class T>
    blob_t StorageBlob(const T& value) {
        blob_t blob;
        // A function that returns a value can't use ASSERT_EQ, so a failure is noted and the blob
        // is returned as it stands.
        EXPECT_EQ(AnyToStorageBlob(Locator(), ozu::make_anydescrptr(Locator(), value), blob), ozu::sOk);
        return blob;
    }

    // The lines the blob tools traced.
    std::vector<ozu::RecordingTracer::Line> ToolLines() const {
        std::vector<ozu::RecordingTracer::Line> lines;
        for (auto& line : m_tracer.Lines()) {
            // Other services trace through the same tracer, so lines are chosen by the prefix of
            // the blob tools.
            if (line.text.starts_with("qel_common/blob_tools:")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Declared before the root locator, and so destroyed after it, since the locator is given a
    // pointer to this member.
    ozu::RecordingTracer m_tracer;
    ozu::objptr_t<platform::RootLocator> m_root;
};

TEST_F(StorageBlobTest, StructuresRoundTripThroughStorageBlobs) {
    const struct Case {
        const char* name;
        Detection value;
    } cases[] = {
        {"defaults", Detection{}},
        {"every field set", Full()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A blob that already holds bytes gets the tree in their place.
        blob_t blob{9, 9, 9};
        ASSERT_EQ(AnyToStorageBlob(Locator(), ozu::make_anydescrptr(Locator(), c.value), blob), ozu::sOk);
        ASSERT_GT(blob.size(), 3u);
        EXPECT_NE(blob[0], 9);

        Detection read;
        // The target is dirty on purpose: reading has to replace its contents. If items were
        // appended, the full case would end with three instead of two, and the default case with
        // one instead of none.
        read.path = "left over";
        read.items.push_back(Item{5, ozu::types::string16_t(u"old")});
        ASSERT_EQ(AnyFromStorageBlob(Locator(), RangeOf(blob), ozu::make_anydescrptr(Locator(), read)),
                  ozu::sOk);
        EXPECT_EQ(read, c.value);

        // The blob is a tree naming the structure.
        const const_blob_range_t range = RangeOf(blob);
        ozu::objptr_t<ozu::IIO> io;
        ASSERT_EQ(ozu::memory_io::CreateReadOnlyIo<ozu::memory_io::ExternalStorageTraits>(&range, io.Ref()),
                  ozu::sOk);
        ozu::objptr_t<ozu::IStorage> node;
        ASSERT_EQ(OpenOrCreateStorage(Locator(), io.get(), 1, "root", node.Ref()), ozu::sOk);
        ozu::types::variant_t id;
        ASSERT_EQ(node->GetValue("unique_id", id, nullptr), ozu::sOk);
        // The id is stored as a number and compared in decimal: 0x2B10B002 reads as "722513922".
        EXPECT_EQ(ozu::types::VariantToString(id), std::to_string(ozu::meta::Described<Detection>::kId));
    }
    // Success leaves no line from the tools, which lets the failure test treat each line as a
    // report.
    EXPECT_TRUE(ToolLines().empty());
}

TEST_F(StorageBlobTest, OpenOrCreateStorageCreatesNamedTreesAndOpensExistingOnes) {
    // Without a stream the tree lives in memory.
    ozu::objptr_t<ozu::IStorage> inMemory;
    ASSERT_EQ(OpenOrCreateStorage(Locator(), nullptr, 0, "settings", inMemory.Ref()), ozu::sOk);
    EXPECT_EQ(NameOf(inMemory.get()), "settings");
    EXPECT_EQ(inMemory->Flush(), ozu::sOk);

    // Over an empty stream: a new, empty tree, written to the stream by Flush.
    blob_t bytes;
    {
        ozu::objptr_t<ozu::IIO> io;
        ASSERT_EQ(ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&bytes, io.Ref()),
                  ozu::sOk);
        ozu::objptr_t<ozu::IStorage> created;
        ASSERT_EQ(OpenOrCreateStorage(Locator(), io.get(), 0, "first", created.Ref()), ozu::sOk);
        EXPECT_EQ(NameOf(created.get()), "first");
        // Starts at a value other than the expected zero, so a call that doesn't write it is
        // noticed.
        uint32_t count = 1;
        ASSERT_EQ(created->GetNodesCount(count), ozu::sOk);
        EXPECT_EQ(count, 0u);
        ASSERT_EQ(created->GetValuesCount(count), ozu::sOk);
        EXPECT_EQ(count, 0u);
        ozu::objptr_t<ozu::IStorage> child;
        // The child marks this tree. When the bytes are opened again, finding it proves that the
        // stored tree was read and not replaced by a new, empty one.
        ASSERT_EQ(created->AppendNode("child", child.Ref()), ozu::sOk);
        ASSERT_EQ(created->Flush(), ozu::sOk);
    }
    ASSERT_FALSE(bytes.empty());

    // Over a stream with bytes: the tree they hold.
    const const_blob_range_t range = RangeOf(bytes);
    ozu::objptr_t<ozu::IIO> io;
    ASSERT_EQ(ozu::memory_io::CreateReadOnlyIo<ozu::memory_io::ExternalStorageTraits>(&range, io.Ref()),
              ozu::sOk);
    ozu::objptr_t<ozu::IStorage> opened;
    ASSERT_EQ(OpenOrCreateStorage(Locator(), io.get(), 1, "first", opened.Ref()), ozu::sOk);
    ozu::objptr_t<ozu::IStorage> child;
    EXPECT_EQ(opened->GetNode("child", child.Ref()), ozu::sOk);
}

TEST_F(StorageBlobTest, FailuresAreReturnedAndTraced) {
    // These blobs are made while the complete locator from SetUp is in place, because the loop
    // below rebuilds it with services missing. They are plain bytes and stay usable after that.
    const blob_t good = StorageBlob(Full());
    const blob_t other = StorageBlob(Other{42});
    const blob_t notATree{'n', 'o', 't', ' ', 'a', ' ', 't', 'r', 'e', 'e'};
    // No bytes at all is not a bad signature: over an empty stream a new, empty tree is opened, so
    // the failure comes one step later, when no structure is found in it.
    const blob_t empty;
    enum class Tool { To, From };
    const struct Case {
        const char* name;
        Tool tool;
        bool withFactory;
        bool withSerializer;
        // Null for the writing cases, which have no input; only the reading branch follows the
        // pointer.
        const blob_t* bytes;
        result_t expected;
        // The one line traced, as a pattern after "qel_common/blob_tools:<line>"; empty for none.
        const char* trace;
    } cases[] = {
        {"writing without the serializer", Tool::To, true, false, nullptr, ozu::eNoInterface,
         R"(\(ozu::GetInterface\(sl, serializer\.Ref\(\)\)\),\(OZU_SUCCEEDED\(_result\)\) failed: result = 0x80000001 \(Interface not supported\))"},
        {"reading without the serializer", Tool::From, true, false, &good, ozu::eNoInterface,
         R"(\(ozu::GetInterface\(sl, serializer\.Ref\(\)\)\),\(OZU_SUCCEEDED\(_result\)\) failed: result = 0x80000001 \(Interface not supported\))"},
        {"writing without the factory", Tool::To, false, true, nullptr, ozu::eNoInterface, ""},
        {"reading without the factory", Tool::From, false, true, &good, ozu::eNoInterface, ""},
        {"bytes that are not a tree", Tool::From, true, true, &notATree, ozu::eInvalidSignature, ""},
        {"a tree without a structure", Tool::From, true, true, &empty, ozu::eNotFound,
         R"(\(serializer->Deserialize\( data, node, ozu::IStorageSerializer2::Flags::Default, nullptr\)\),)"
         R"(\(OZU_SUCCEEDED\(_result\)\) failed: result = 0x8000004c \(Not found\))"},
        {"a tree of another structure", Tool::From, true, true, &other, ozu::eInvalidType,
         R"(\(built\.meta\(\)->id == data\.meta->id\),\(bool\) failed: result = falseThe tree holds another structure)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.withFactory, c.withSerializer);
        // The tracer keeps its lines across rebuilds, so the lines of this case are those after
        // this count. In the second case one line is already there, and the comparison starts at
        // index 1.
        const size_t before = ToolLines().size();
        const Detection original = Full();
        if (c.tool == Tool::To) {
            blob_t blob{7, 7};
            EXPECT_EQ(AnyToStorageBlob(Locator(), ozu::make_anydescrptr(Locator(), original), blob),
                      c.expected);
            // On failure the old bytes must survive, whereas success replaces them.
            EXPECT_EQ(blob, (blob_t{7, 7}));
        } else {
            // Starts with all fields set, so a failed read that clears or half fills the target is
            // seen.
            Detection read = original;
            EXPECT_EQ(
                AnyFromStorageBlob(Locator(), RangeOf(*c.bytes), ozu::make_anydescrptr(Locator(), read)),
                c.expected);
            EXPECT_EQ(read, original);
        }
        const auto lines = ToolLines();
        const std::vector<ozu::RecordingTracer::Line> traced(lines.begin() + static_cast<ptrdiff_t>(before),
                                                             lines.end());
        if (*c.trace == '\0') {
            // The message is evaluated only if the expectation fails, and then there is a first
            // line to show; front on an empty vector would be undefined.
            EXPECT_TRUE(traced.empty()) << traced.front().text;
            continue;
        }
        ASSERT_EQ(traced.size(), 1u);
        EXPECT_EQ(traced[0].level, ozu::eTraceError);
        // The whole line has to match. The source line number is left open as digits, so moving
        // code in the tools doesn't break the test, but the checked expressions are part of the
        // pattern and must be updated along with them.
        EXPECT_TRUE(std::regex_match(traced[0].text,
                                     std::regex(std::string(R"(qel_common/blob_tools:\d+)") + c.trace)))
            << traced[0].text;
    }
}

}  // namespace
}  // namespace qel::tools
