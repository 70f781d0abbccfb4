/*
 * Describes small structures through Described specializations and checks that the resulting
 * descriptors can copy, destroy and list them from raw addresses. MakeNode fills a Node whose
 * strings and vectors draw on a given allocator, and ExpectSameNode compares a copy with its
 * source. The copy tests compare allocator references, blocks, owner references and live Tracked
 * values before and after, so a member that is skipped or destroyed twice shows as a changed
 * count. The other tests read the encoded bytes, the field cursor, the meta table and the type
 * helpers directly.
 */
#include "ozu/meta/describe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "tests/ozu/containers/counting_allocator.h"
#include "tests/ozu/meta/description_bytes.h"
#include "tests/ozu/meta/test_objects.h"

namespace ozu::testing {

// Two 4-byte members without padding, so y is at offset 4 and the size is 8. The byte encoding and
// the memcmp in ExpectSameNode depend on this.
struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// The strings make it neither trivially copyable nor trivially destructible, so arrays, vectors
// and optionals of it have to be handled element by element.
struct Tag {
    types::string8_t key;
    types::string16_t value;
};

// Described through its underlying type: the color field is listed as kSerFieldUInt16 with a size
// of 2.
enum class Color : uint16_t { Red = 1, Green = 2 };

// Nested structures, arrays of them, vectors, optionals, an interface and a value handled as a whole.
struct Node {
    uint32_t id = 0;
    types::string8_t name;
    Point origin;
    Tag tags[2];
    types::vector_t<Tag> extra;
    types::vector_t<Point> path;
    optional_t<Tag> label;
    optional_t<uint16_t> level;
    objptr_t<IObject> owner;
    types::string32_t wide;
    bool enabled = false;
    Color color = Color::Red;
    std::array<uint8_t, 3> bytes{};
    Tracked tracked;
};

}  // namespace ozu::testing

using ozu::testing::Color;
using ozu::testing::Node;
using ozu::testing::Point;
using ozu::testing::Tag;
using ozu::testing::Tracked;

template <>
struct ozu::meta::Described<Point> {
    // Appears as the type code of each Node field built from Point: 0x50010001 for both origin and
    // path in the meta table. C++ requires such a specialization to be declared before the first
    // use that would instantiate the template for the type.
    static constexpr types::serid_t kId = 0x50010001;
    static constexpr const char* kName = "Point";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Point, x), OZU_META_FIELD(Point, y)};
};

template <>
struct ozu::meta::Described<Tag> {
    static constexpr types::serid_t kId = 0x50010002;
    static constexpr const char* kName = "Tag";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Tag, key), OZU_META_FIELD(Tag, value)};
};

template <>
struct ozu::meta::Described<Tracked> {
    // There is no kFields here, so the type is handled as a whole and its descriptor reports
    // SerOp::Helper instead of SerOp::Fields.
    static constexpr types::serid_t kId = 0x50010003;
    static constexpr const char* kName = "Tracked";
};

template <>
struct ozu::meta::Described<Node> {
    static constexpr types::serid_t kId = 0x50010004;
    static constexpr const char* kName = "Node";
    // The cursor and the meta table deliver the fields in this order. The expected tables in the
    // tests follow it, so a new member needs a row in each of them.
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(Node, id),    OZU_META_FIELD(Node, name),    OZU_META_FIELD(Node, origin),
                   OZU_META_FIELD(Node, tags),  OZU_META_FIELD(Node, extra),   OZU_META_FIELD(Node, path),
                   OZU_META_FIELD(Node, label), OZU_META_FIELD(Node, level),   OZU_META_FIELD(Node, owner),
                   OZU_META_FIELD(Node, wide),  OZU_META_FIELD(Node, enabled), OZU_META_FIELD(Node, color),
                   OZU_META_FIELD(Node, bytes), OZU_META_FIELD(Node, tracked)};
};

namespace ozu::testing {
namespace {

using types::string16_t;
using types::string32_t;
using types::string8_t;

// Has to exceed the inline capacity of a string, so that copying it takes a block from the
// allocator.
constexpr const char kLong[] = "a text longer than any inline buffer";

// Raw, aligned memory for values built by the walkers.
template <typename T, size_t N = 1>
struct RawArray {
    // Plain bytes: no constructor or destructor of T runs by itself. Whatever a test builds here
    // it has to destroy before the memory goes out of scope.
    alignas(T) uint8_t bytes[sizeof(T) * N];
    // The objects are created in the byte array after it exists, and launder yields a pointer
    // through which they may be used.
    T* Get() { return std::launder(reinterpret_cast<T*>(bytes)); }
};

Tag MakeTag(const char* key, const char16_t* value, IAllocator* allocator) {
    return Tag{string8_t(key, allocator), string16_t(value, allocator)};
}

// Fills the members except level, which stays empty, so a copy meets both a set optional and an
// unset one. The allocator must outlive the node. A null owner is allowed and leaves the object
// pointer empty.
Node MakeNode(uint32_t id, IAllocator* allocator, IObject* owner) {
    Node node;
    node.id = id;
    node.name = string8_t(kLong, allocator);
    node.origin = Point{-3, 4};
    node.tags[0] = MakeTag("first key beyond inline", u"first value beyond inline", allocator);
    // Short texts next to the long ones, so strings stored inline are copied as well as those with
    // a block.
    node.tags[1] = MakeTag("k", u"v", allocator);
    // The vector gets its allocator before the first element is added, so that its storage comes
    // from there too.
    node.extra = types::vector_t<Tag>(abi_v1_allocator(allocator));
    node.extra.push_back(MakeTag("extra key beyond inline", u"extra value beyond inline", allocator));
    node.path = types::vector_t<Point>({Point{1, 2}, Point{3, 4}, Point{5, 6}}, abi_v1_allocator(allocator));
    node.label = MakeTag("label key beyond inline", u"label", allocator);
    // The pointer takes a reference of its own: with the count starting at 1, one node raises it
    // to 2.
    node.owner = objptr_t<IObject>(owner);
    node.wide = string32_t(U"wide text beyond inline", allocator);
    node.enabled = true;
    node.color = Color::Green;
    node.bytes = {7, 8, 9};
    node.tracked.value = 99;
    return node;
}

void ExpectSameTag(const Tag& copy, const Tag& source) {
    EXPECT_EQ(copy.key, source.key);
    EXPECT_EQ(copy.value, source.value);
    // A copied string has to keep the allocator of its source and not fall back to a default one.
    EXPECT_EQ(copy.key.get_allocator(), source.key.get_allocator());
    EXPECT_EQ(copy.value.get_allocator(), source.value.get_allocator());
}

void ExpectSameNode(const Node& copy, const Node& source) {
    EXPECT_EQ(copy.id, source.id);
    EXPECT_EQ(copy.name, source.name);
    // Equal text at a different address shows that the characters were copied and not shared.
    EXPECT_NE(copy.name.data(), source.name.data());
    EXPECT_EQ(copy.origin.x, source.origin.x);
    EXPECT_EQ(copy.origin.y, source.origin.y);
    ExpectSameTag(copy.tags[0], source.tags[0]);
    ExpectSameTag(copy.tags[1], source.tags[1]);
    // ASSERT leaves this function only, but it does so before the loop could read past the end of
    // a shorter copy.
    ASSERT_EQ(copy.extra.size(), source.extra.size());
    for (size_t i = 0; i < source.extra.size(); ++i) {
        EXPECT_NE(&copy.extra[i], &source.extra[i]);
        ExpectSameTag(copy.extra[i], source.extra[i]);
    }
    ASSERT_EQ(copy.path.size(), source.path.size());
    // Comparing raw bytes is possible because Point has no padding.
    EXPECT_EQ(std::memcmp(copy.path.data(), source.path.data(), sizeof(Point) * source.path.size()), 0);
    EXPECT_EQ(copy.path.get_allocator(), source.path.get_allocator());
    ASSERT_EQ(copy.label.has_value(), source.label.has_value());
    if (source.label) {
        ExpectSameTag(*copy.label, *source.label);
    }
    // Compares presence alone; the range test checks the value itself where it sets one.
    EXPECT_EQ(copy.level.has_value(), source.level.has_value());
    EXPECT_EQ(copy.owner.get(), source.owner.get());
    EXPECT_EQ(copy.wide, source.wide);
    EXPECT_EQ(copy.enabled, source.enabled);
    EXPECT_EQ(copy.color, source.color);
    EXPECT_EQ(copy.bytes, source.bytes);
    EXPECT_EQ(copy.tracked.value, source.tracked.value);
}

TEST(DescribedStructure, FlagsFollowTheMembers) {
    struct Case {
        const char* type;
        SerObjDescriptor descriptor;
        // Expected for copying and for destruction alike: in these rows the two flags agree.
        bool plain;
        uint64_t size;
    };
    // Containers do not simply inherit the flag. An optional of uint16_t stays plain, but a vector
    // of Point does not, although Point is plain, because the vector owns storage.
    const Case cases[] = {
        {"Point", meta::DescriptorOf<Point>(), true, sizeof(Point)},
        {"Tag", meta::DescriptorOf<Tag>(), false, sizeof(Tag)},
        {"Node", meta::DescriptorOf<Node>(), false, sizeof(Node)},
        {"uint16_t", meta::DescriptorOf<uint16_t>(), true, 2},
        {"Point[4]", meta::DescriptorOf<Point[4]>(), true, 4 * sizeof(Point)},
        {"optional_t<uint16_t>", meta::DescriptorOf<optional_t<uint16_t>>(), true,
         sizeof(optional_t<uint16_t>)},
        {"vector_t<Point>", meta::DescriptorOf<types::vector_t<Point>>(), false,
         sizeof(types::vector_t<Point>)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.descriptor.IsTriviallyCopyable(), c.plain);
        EXPECT_EQ(c.descriptor.IsTriviallyDestructible(), c.plain);
        EXPECT_EQ(c.descriptor.size, c.size);
    }
}

TEST(DescribedStructure, DescriptionBytesFollowTheEncoding) {
    // Both members are int32_t and share one description of size 4; they differ in the name and in
    // the offset, 0 for x and 4 for y.
    const Bytes field = Description(0x1E, 4, Bytes{0x01, 0x14});
    const Bytes expected = Description(
        0x1E, 8,
        Join({Bytes{0x04, 0x00}, Block(Join({FieldEntry("x", 0, field), FieldEntry("y", 4, field)}))}));
    const SerObjDescriptorRef& ref = meta::DescriptionOf<Point>();
    // The reference carries no length here, so as many bytes are read as the expected encoding
    // has.
    EXPECT_EQ(Bytes(ref.bytes, ref.bytes + expected.size()), expected);
    // The table lists the descriptions this one refers to and ends with a null pointer, so for
    // Point the end comes first.
    EXPECT_EQ(static_cast<const SerObjDescriptorRef* const*>(ref.table)[0], nullptr)
        << "Point refers to nothing";
}

TEST(DescribedStructure, FieldsOfTheDescriptionAreTheDeclaredMembers) {
    const SerObjDescriptor node = meta::DescriptorOf<Node>();
    ASSERT_EQ(node.Op(), SerOp::Fields);
    struct Expected {
        std::string_view name;
        size_t offset;
        SerOp op;
    };
    // Strings and the enum count as single kinds, whereas a nested structure is a reference to
    // another description, whether it lists fields or is handled as a whole.
    const Expected expected[] = {
        {"id", offsetof(Node, id), SerOp::Kind},
        {"name", offsetof(Node, name), SerOp::Kind},
        {"origin", offsetof(Node, origin), SerOp::Sub},
        {"tags", offsetof(Node, tags), SerOp::FixedArray},
        {"extra", offsetof(Node, extra), SerOp::Vector},
        {"path", offsetof(Node, path), SerOp::Vector},
        {"label", offsetof(Node, label), SerOp::Optional},
        {"level", offsetof(Node, level), SerOp::Optional},
        {"owner", offsetof(Node, owner), SerOp::Interface},
        {"wide", offsetof(Node, wide), SerOp::Kind},
        {"enabled", offsetof(Node, enabled), SerOp::Kind},
        {"color", offsetof(Node, color), SerOp::Kind},
        {"bytes", offsetof(Node, bytes), SerOp::FixedArray},
        {"tracked", offsetof(Node, tracked), SerOp::Sub},
    };
    SerObjFieldCursor fields = node.Fields();
    SerObjField field;
    for (const Expected& e : expected) {
        ASSERT_TRUE(fields.Next(field));
        EXPECT_EQ(field.name, e.name);
        EXPECT_EQ(field.offset, e.offset);
        EXPECT_EQ(field.descriptor.Op(), e.op) << e.name;
    }
    // The cursor has to end exactly after the last expected row.
    EXPECT_FALSE(fields.Next(field));
    // Nested structures are reached through the table; a type handled as a whole through its helper.
    fields = node.Fields();
    // The loop body is empty on purpose: the condition advances the cursor and leaves field on
    // "tracked".
    while (fields.Next(field) && field.name != "tracked") {
    }
    const SerObjDescriptor tracked = field.descriptor.Sub();
    EXPECT_EQ(tracked.Op(), SerOp::Helper);
    // Compares addresses, so both ways must lead to the same meta information object and not to an
    // equal one.
    EXPECT_EQ(&tracked.MetaInfo(), &meta::MetaInfoOf<Tracked>());
}

class DescribedNode : public ::testing::Test {
protected:
    // The fixture's members outlive the nodes made in the test bodies, so the counts can still be
    // read after those nodes are gone.
    CountingAllocator m_allocator;
    CountedObject m_owner;
};

TEST_F(DescribedNode, CopyObjectAndDestroyObjectWalkEveryMember) {
    {
        const Node source = MakeNode(1, &m_allocator, &m_owner);
        // Counts are taken with the source already built; what changes afterwards belongs to the
        // copy.
        const uint32_t references = m_allocator.m_references;
        const size_t blocks = m_allocator.m_blocks.size();
        const int tracked = Tracked::s_live;
        const SerObjDescriptor d = meta::DescriptorOf<Node>();

        RawArray<Node> copy;
        d.CopyObject(copy.bytes, &source);
        ExpectSameNode(*copy.Get(), source);
        // One reference from the start, one held by the source and one by the copy.
        EXPECT_EQ(m_owner.m_references, 3u);
        EXPECT_EQ(Tracked::s_live, tracked + 1);
        EXPECT_GT(m_allocator.m_references, references);

        // Needed because the raw memory does not destroy the copy, and source must stay untouched
        // by it.
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(m_allocator.m_references, references);
        EXPECT_EQ(m_allocator.m_blocks.size(), blocks);
        EXPECT_EQ(m_owner.m_references, 2u);
        EXPECT_EQ(Tracked::s_live, tracked);
    }
    // Read after the inner scope has ended, when the source has given up its reference too.
    EXPECT_EQ(m_owner.m_references, 1u);
}

TEST_F(DescribedNode, CopyRangeAndDestroyRangeWalkEveryElement) {
    {
        // The second node has no owner, so with a starting count of 1 the expected count after the
        // copies are gone is 2.
        Node source[2] = {MakeNode(1, &m_allocator, &m_owner), MakeNode(2, &m_allocator, nullptr)};
        // Makes the second element differ in shape from the first: no label, a set level and an
        // empty vector. A walker that carried state over from one element to the next would fail
        // here.
        source[1].label.reset();
        source[1].level = uint16_t{12};
        source[1].extra.clear();
        const uint32_t references = m_allocator.m_references;
        const size_t blocks = m_allocator.m_blocks.size();
        const SerObjDescriptor d = meta::DescriptorOf<Node>();

        RawArray<Node, 2> copy;
        d.CopyRange(source, source + 2, copy.bytes);
        ExpectSameNode(copy.Get()[0], source[0]);
        ExpectSameNode(copy.Get()[1], source[1]);
        EXPECT_EQ(*copy.Get()[1].level, 12);

        // The end pointer is one past the last element, as in CopyRange.
        d.DestroyRange(copy.Get(), copy.Get() + 2);
        EXPECT_EQ(m_allocator.m_references, references);
        EXPECT_EQ(m_allocator.m_blocks.size(), blocks);
        EXPECT_EQ(m_owner.m_references, 2u);
    }
}

TEST_F(DescribedNode, CopyThatFailsInsideAStructureLeavesNothingBehind) {
    // Fail each allocation of the copy in turn: whatever was built before it, in this node or in
    // the one before it, is destroyed again.
    const SerObjDescriptor d = meta::DescriptorOf<Node>();
    int failingCall = 1;
    // Each pass lets one more allocation succeed. If the copy needs n of them, passes 1 to n fail,
    // pass n + 1 completes and clears failed, and the final increment leaves failingCall at n + 2.
    for (bool failed = true; failed; ++failingCall) {
        SCOPED_TRACE(failingCall);
        CountingAllocator counting;
        {
            FailingAllocator allocator(counting, failingCall);
            const Node source[2] = {MakeNode(1, &allocator, &m_owner), MakeNode(2, &allocator, &m_owner)};
            const uint32_t references = counting.m_references;
            const size_t blocks = counting.m_blocks.size();
            const int tracked = Tracked::s_live;
            // Armed after the sources are built, so that their own allocations do not count
            // towards the failing one.
            allocator.Arm();
            RawArray<Node, 2> copy;
            try {
                d.CopyRange(source, source + 2, copy.bytes);
                failed = false;
                // Needed after a complete copy alone. After a failure CopyRange has to have
                // destroyed what it built, and the empty handler leaves that to it.
                d.DestroyRange(copy.Get(), copy.Get() + 2);
            } catch (const std::bad_alloc&) {
            }
            EXPECT_EQ(counting.m_references, references);
            EXPECT_EQ(counting.m_blocks.size(), blocks);
            // One reference from the start and one for each of the two sources; a partial copy
            // must not have kept another.
            EXPECT_EQ(m_owner.m_references, 3u);
            EXPECT_EQ(Tracked::s_live, tracked);
        }
    }
    // Guards against a loop that ends too early: the value exceeds 10 once at least 9 allocations
    // have failed.
    EXPECT_GT(failingCall, 10) << "every allocation of two nodes was made to fail once";
}

TEST(DescribedStructure, MetaInformationListsTheFields) {
    const SerObjMetaInfo& meta = meta::MetaInfoOf<Node>();
    EXPECT_EQ(meta.id, 0x50010004u);
    EXPECT_STREQ(meta.name, "Node");
    EXPECT_EQ(meta.size, sizeof(Node));
    ASSERT_NE(meta.helper, nullptr);
    struct Row {
        std::string_view name;
        // For arrays, vectors and optionals this is the code of the element, and the marker says
        // what surrounds it. For a structure it is the kId of its description.
        uint32_t typeCode;
        uint32_t marker;
        size_t offset;
        // Size of the whole member, not of one element: the three-byte array has 3 although its
        // type code is that of uint8_t.
        size_t size;
        const SerObjDescriptorRef* description;
    };
    const Row rows[] = {
        {"id", kSerFieldUInt32, 0, offsetof(Node, id), 4, &meta::DescriptionOf<uint32_t>()},
        {"name", kSerFieldString8, 0, offsetof(Node, name), sizeof(string8_t),
         &meta::DescriptionOf<string8_t>()},
        {"origin", 0x50010001, kSerFieldStructure, offsetof(Node, origin), sizeof(Point),
         &meta::DescriptionOf<Point>()},
        {"tags", 0x50010002, kSerFieldStructure | kSerFieldArray, offsetof(Node, tags), sizeof(Node::tags),
         &meta::DescriptionOf<Tag[2]>()},
        {"extra", 0x50010002, kSerFieldStructure | kSerFieldArray, offsetof(Node, extra), sizeof(Node::extra),
         &meta::DescriptionOf<types::vector_t<Tag>>()},
        {"path", 0x50010001, kSerFieldStructure | kSerFieldArray, offsetof(Node, path), sizeof(Node::path),
         &meta::DescriptionOf<types::vector_t<Point>>()},
        {"label", 0x50010002, kSerFieldStructure | kSerFieldOptional, offsetof(Node, label),
         sizeof(Node::label), &meta::DescriptionOf<optional_t<Tag>>()},
        {"level", kSerFieldUInt16, kSerFieldOptional, offsetof(Node, level), sizeof(Node::level),
         &meta::DescriptionOf<optional_t<uint16_t>>()},
        {"owner", kSerFieldInterface, 0, offsetof(Node, owner), sizeof(void*),
         &meta::DescriptionOf<objptr_t<IObject>>()},
        {"wide", kSerFieldString32, 0, offsetof(Node, wide), sizeof(string32_t),
         &meta::DescriptionOf<string32_t>()},
        {"enabled", kSerFieldBool, 0, offsetof(Node, enabled), 1, &meta::DescriptionOf<bool>()},
        {"color", kSerFieldUInt16, 0, offsetof(Node, color), 2, &meta::DescriptionOf<Color>()},
        {"bytes", kSerFieldUInt8, kSerFieldArray, offsetof(Node, bytes), 3,
         &meta::DescriptionOf<std::array<uint8_t, 3>>()},
        {"tracked", 0x50010003, kSerFieldStructure, offsetof(Node, tracked), sizeof(Tracked),
         &meta::DescriptionOf<Tracked>()},
    };
    // The walk is driven by the expected rows and not by the end marker, so the rows must match
    // the fields in number as well as in order.
    const SerObjFieldInfo* entry = meta.fields;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry->name, row.name);
        EXPECT_EQ(entry->typeCode, row.typeCode);
        EXPECT_EQ(entry->marker, row.marker);
        EXPECT_EQ(entry->offset, row.offset);
        EXPECT_EQ(entry->size, row.size);
        // The first extra word holds the address of the field's description as an integer.
        EXPECT_EQ(entry->extra[0], reinterpret_cast<uint64_t>(row.description));
        ++entry;
    }
    // After the last row comes the closing entry, known by its marker; its other checked values
    // are zero or null.
    EXPECT_EQ(entry->marker, kSerFieldTableEnd);
    EXPECT_EQ(entry->typeCode, 0u);
    EXPECT_EQ(entry->name, nullptr);
    EXPECT_EQ(entry->offset, 0u);
    EXPECT_EQ(entry->size, 0u);
    EXPECT_EQ(entry->extra[0], 0u);
}

TEST(SerObjDescriptorImpl, OperationsUseTheTypesOwn) {
    CountingAllocator allocator;
    {
        const SerObjDescriptorHelper& helper = *meta::MetaInfoOf<Tag>().helper;
        Tag source = MakeTag(kLong, u"value beyond the inline buffer", &allocator);

        RawArray<Tag> constructed;
        // A null source asks for a default-constructed value.
        helper.Construct(constructed.bytes, nullptr);
        EXPECT_TRUE(constructed.Get()->key.view().empty());
        // The source comes first and the target second. The target must already be constructed, as
        // assignment replaces its old value.
        helper.Assign(&source, constructed.bytes);
        ExpectSameTag(*constructed.Get(), source);
        helper.Destroy(constructed.bytes);

        // The copy lives in a block of exactly one Tag from the given allocator and belongs to the
        // caller, who has to destroy it and then free the block, in that order.
        void* copy = helper.CreateCopy(&source, &allocator);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(allocator.BlockSize(copy), sizeof(Tag));
        ExpectSameTag(*static_cast<Tag*>(copy), source);

        Tag target;
        EXPECT_TRUE(helper.Move(copy, &target));
        EXPECT_EQ(target.key, source.key);
        // Moving empties the source but does not end its life, which is why Destroy is still
        // called on it.
        EXPECT_TRUE(static_cast<Tag*>(copy)->key.view().empty());
        EXPECT_TRUE(static_cast<Tag*>(copy)->value.view().empty());
        helper.Destroy(copy);
        allocator.Free(copy);

        allocator.FailNext(1);
        // A failed allocation is reported as a null pointer and not as an exception, and a missing
        // allocator gives the same answer.
        EXPECT_EQ(helper.CreateCopy(&source, &allocator), nullptr);
        EXPECT_EQ(helper.CreateCopy(&source, nullptr), nullptr);
    }
}

TEST(SerObjDescriptorImpl, BoolIsCopiedOnlyFromASource) {
    static const SerObjDescriptorImpl<bool> helper;
    bool value = true;
    // This differs from Tag, where a null source gives an empty value: here the old content must
    // stay, so a caller has to set the bool itself.
    helper.Construct(&value, nullptr);
    EXPECT_TRUE(value) << "no source: nothing written";
    const bool no = false;
    helper.Construct(&value, &no);
    EXPECT_FALSE(value);
    bool moved = true;
    EXPECT_TRUE(helper.Move(&moved, &value));
    EXPECT_TRUE(value);
    CountingAllocator allocator;
    void* copy = helper.CreateCopy(&no, &allocator);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(allocator.BlockSize(copy), 1u);
    // A bool needs no destruction, so freeing the block is enough.
    allocator.Free(copy);
}

}  // namespace
}  // namespace ozu::testing
