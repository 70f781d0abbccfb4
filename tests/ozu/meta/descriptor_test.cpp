/*
 * Writes serialization descriptions byte by byte, decodes them and lets the resulting descriptors
 * copy and destroy real values in raw memory. A typical test goes from a byte vector through
 * Decode to CopyObject, looks at the copy through its C++ type, then calls DestroyObject. Counting
 * allocators and counted objects supply the evidence: once the copy is destroyed, references and
 * blocks must be back to what the source alone holds. Further tests keep described values in
 * DescribedObject, and the death tests expect malformed descriptions to stop the process with one
 * fixed message.
 */
#include "ozu/meta/descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/meta/described_object.h"
#include "ozu/meta/meta_info.h"
#include "ozu/strings/string.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/ozu/meta/description_bytes.h"
#include "tests/ozu/meta/test_objects.h"

namespace ozu {
namespace {

using testing::Block;
using testing::Bytes;
using testing::CountedObject;
using testing::CountingAllocator;
using testing::Description;
using testing::Element;
using testing::FieldEntry;
using testing::Join;
using testing::Tracked;
using types::string16_t;
using types::string8_t;

// Flags byte for which a descriptor reports its values as both trivially copyable and trivially
// destructible. Descriptions of values that own something use flags 0 instead, so that their
// program is walked.
constexpr uint8_t kPlain = 0x1E;
constexpr uint8_t kFilled = 0xAB;

// Raw memory for one value, filled with a marker so that untouched bytes show.
struct Raw {
    // CopyObject gets only an address and cannot check the room behind it, so the buffer must hold
    // the largest run of values that a test builds.
    alignas(16) uint8_t bytes[256];
    Raw() { std::memset(bytes, kFilled, sizeof(bytes)); }
    template <typename T>
    T& As() {
        // Valid only after a descriptor has built a T here, and only until it is destroyed. Raw
        // runs no destructor for that T, so the test must end its life through DestroyObject or
        // DestroyRange.
        return *std::launder(reinterpret_cast<T*>(bytes));
    }
};

// The reference holds just bytes.data(), so the vector has to outlive the decoding; tests keep it
// in a named local. What table must point to depends on the opcode: a null-terminated array of
// references for the sub-description opcodes 0 and 9, a SerObjMetaInfo for opcode 0x0B, and
// nothing for the others.
SerObjDescriptor Decode(const Bytes& bytes, const void* table = nullptr) {
    return SerObjDescriptor::FromRef(SerObjDescriptorRef{bytes.data(), table});
}

// Mixes a plain field with one that owns memory. The code ends at byte 4 and the text starts at
// byte 8, which leaves four padding bytes to watch.
struct CodeAndText {
    int32_t code;
    string8_t text;
};

// {code: int32 at 0, text: narrow string at 8}
Bytes CodeAndTextDescription() {
    // The offset 8 is written by hand into the field entry below. If the layout differed, the walk
    // would build the string at the wrong address, so the build stops instead.
    static_assert(offsetof(CodeAndText, text) == 8);
    const Bytes fields =
        Join({FieldEntry("code", 0, Description(kPlain, 4, testing::kInt32Kind)),
              FieldEntry("text", 8, Description(0, sizeof(string8_t), testing::kString8Kind))});
    // The outer flags stay 0 although one field is plain, because the string makes the whole value
    // unfit for a bytewise copy. Opcode 4 has one operand byte and then a single block that holds
    // both field entries.
    return Description(0, sizeof(CodeAndText), Join({Bytes{0x04, 0x00}, Block(fields)}));
}

TEST(SerObjDescriptor, DecodesFlagsSizeAndProgram) {
    // A size of 300 does not fit in one byte, so the decoder has to read a longer number before it
    // reaches the program. The mismatch with a four-byte integer does no harm, as no value is
    // copied here.
    const Bytes bytes = Description(kPlain, 300, testing::kInt32Kind);
    const SerObjDescriptor d = Decode(bytes);
    EXPECT_EQ(d.flags, kPlain);
    EXPECT_EQ(d.size, 300u);
    // What remains of the block after the flags byte and the size: the opcode and its kind
    // operand.
    EXPECT_EQ(d.programLength, 2u);
    EXPECT_EQ(d.Op(), SerOp::Kind);
    EXPECT_EQ(d.Kind(), SerKind::Int32);
    EXPECT_TRUE(d.IsTriviallyCopyable());
    EXPECT_TRUE(d.IsTriviallyDestructible());
}

// Shows that each field is handled by its own description: the integer as bytes, the string by a
// real copy construction that takes the source's allocator and a buffer of its own.
TEST(SerObjDescriptor, FieldsCopyPlainBytesAndConstructStrings) {
    CountingAllocator allocator;
    {
        const Bytes bytes = CodeAndTextDescription();
        const SerObjDescriptor d = Decode(bytes);
        CodeAndText source{-7, string8_t("a text longer than the inline buffer", &allocator)};
        Raw copy;
        d.CopyObject(copy.bytes, &source);
        auto& built = copy.As<CodeAndText>();
        EXPECT_EQ(built.code, -7);
        EXPECT_EQ(built.text, source.text);
        EXPECT_NE(built.text.data(), source.text.data());
        EXPECT_EQ(built.text.get_allocator().get(), &allocator);
        // One buffer for the source text and one for the copy; the text is too long for the inline
        // buffer, so a shared or missing buffer would show in this count.
        EXPECT_EQ(allocator.m_blocks.size(), 2u);
        // The padding between the fields is no field and stays as it was.
        EXPECT_EQ(copy.bytes[4], kFilled);

        d.DestroyObject(copy.bytes);
        // Only the source's buffer and its one allocator reference may remain. A lower count would
        // mean that the source was released along with the copy.
        EXPECT_EQ(allocator.m_blocks.size(), 1u);
        EXPECT_EQ(allocator.m_references, 1u);
        EXPECT_EQ(built.code, -7) << "destroying touches only the string";
    }
}

// Opcode 5 carries an operand byte and then two blocks, each a field list of its own. Both the
// field cursor and the copy must go on into the second block when the first is used up.
TEST(SerObjDescriptor, TwoFieldListsAreWalkedInOrder) {
    CountingAllocator allocator;
    {
        const Bytes first = FieldEntry("code", 0, Description(kPlain, 4, testing::kInt32Kind));
        const Bytes second = FieldEntry("text", 8, Description(0, sizeof(string8_t), testing::kString8Kind));
        const Bytes bytes =
            Description(0, sizeof(CodeAndText), Join({Bytes{0x05, 0x07}, Block(first), Block(second)}));
        const SerObjDescriptor d = Decode(bytes);
        std::vector<std::string_view> names;
        SerObjFieldCursor fields = d.Fields();
        SerObjField field;
        // Next fills the field and returns false once the last list is used up, so the caller does
        // not see where one list ends and the next begins.
        while (fields.Next(field)) {
            names.push_back(field.name);
        }
        EXPECT_EQ(names, (std::vector<std::string_view>{"code", "text"}));

        CodeAndText source{42, string8_t("another text longer than inline", &allocator)};
        Raw copy;
        // The code comes from the first list and the text from the second, so a walk that stopped
        // after one block would leave one of them unbuilt.
        d.CopyObject(copy.bytes, &source);
        EXPECT_EQ(copy.As<CodeAndText>().code, 42);
        EXPECT_EQ(copy.As<CodeAndText>().text, source.text);
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(allocator.m_references, 1u);
    }
}

// The presence byte lies directly behind the value, here at offset 4, the element size. With
// presence 0 the value bytes keep the 0xAB marker.
TEST(SerObjDescriptor, OptionalCopiesItsValueOnlyWhenPresent) {
    // uint32 value, presence byte at 4.
    const Bytes bytes = Description(0, 8, Element(0x08, kPlain, 4, testing::kUInt32Kind));
    const SerObjDescriptor d = Decode(bytes);
    struct Case {
        uint8_t presence;
        uint8_t firstValueByte;
    };
    // Any nonzero presence counts as present and is copied unchanged, not reduced to 1: a source
    // byte of 7 arrives as 7, and the value's first byte arrives as 0x44.
    for (const Case c : {Case{0, kFilled}, Case{1, 0x44}, Case{7, 0x44}}) {
        uint8_t source[8] = {0x44, 0x33, 0x22, 0x11, c.presence, 0, 0, 0};
        Raw copy;
        d.CopyObject(copy.bytes, source);
        EXPECT_EQ(copy.bytes[4], c.presence);
        EXPECT_EQ(copy.bytes[0], c.firstValueByte);
        // Bytes 5 to 7 of the value belong to neither the element nor the presence byte, so the
        // copy leaves them alone.
        EXPECT_EQ(copy.bytes[5], kFilled);
    }
}

// Runs the optional opcode on a real optional_t, so the offset that the descriptor derives for the
// presence byte has to match the type's own layout. Asking the copy for has_value() checks that.
TEST(SerObjDescriptor, OptionalStringIsDestroyedOnlyWhenPresent) {
    CountingAllocator allocator;
    {
        const Bytes bytes = Description(0, sizeof(optional_t<string8_t>),
                                        Element(0x08, 0, sizeof(string8_t), testing::kString8Kind));
        const SerObjDescriptor d = Decode(bytes);
        optional_t<string8_t> present(string8_t("a text longer than the inline buffer", &allocator));
        Raw copy;
        d.CopyObject(copy.bytes, &present);
        auto& built = copy.As<optional_t<string8_t>>();
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(*built, *present);
        // Destroying has to read the presence byte before it touches the string. One reference and
        // one block are then left, both held by the source optional.
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(allocator.m_references, 1u);
        EXPECT_EQ(allocator.m_blocks.size(), 1u);
    }
}

// An empty source must not lead to an allocation of zero bytes: the copy gets null begin and end
// pointers. It still takes its own allocator reference, which makes two, and destroying has to
// give that one back although there is no storage to free.
TEST(SerObjDescriptor, EmptyVectorCopiesToNullPointersWithTheSourceAllocator) {
    CountingAllocator allocator;
    {
        using Strings = types::vector_t<string8_t>;
        const Bytes bytes =
            Description(0, sizeof(Strings), Element(0x07, 0, sizeof(string8_t), testing::kString8Kind));
        const SerObjDescriptor d = Decode(bytes);
        Strings source{abi_v1_allocator(&allocator)};
        Raw copy;
        d.CopyObject(copy.bytes, &source);
        auto& built = copy.As<Strings>();
        EXPECT_EQ(built.begin(), nullptr);
        EXPECT_EQ(built.end(), nullptr);
        EXPECT_EQ(built.capacity(), 0u);
        EXPECT_EQ(built.get_allocator().get(), &allocator);
        EXPECT_EQ(allocator.m_references, 2u);
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(allocator.m_references, 1u);
        EXPECT_EQ(allocator.m_allocations, 0);
    }
}

// The copy allocates for the source's size, not its capacity, so growth left over from push_back
// is not carried along. The three texts cover an inline string, one with a heap buffer and an
// empty one.
TEST(SerObjDescriptor, VectorOfStringsCopiesExactlyItsElements) {
    CountingAllocator allocator;
    {
        using Strings = types::vector_t<string8_t>;
        const Bytes bytes =
            Description(0, sizeof(Strings), Element(0x07, 0, sizeof(string8_t), testing::kString8Kind));
        const SerObjDescriptor d = Decode(bytes);
        Strings source{abi_v1_allocator(&allocator)};
        for (const char* text : {"short", "a text longer than the inline buffer", ""}) {
            source.push_back(string8_t(text, &allocator));
        }
        Raw copy;
        d.CopyObject(copy.bytes, &source);
        auto& built = copy.As<Strings>();
        ASSERT_EQ(built.size(), 3u);
        EXPECT_EQ(built.capacity(), 3u);
        EXPECT_TRUE(allocator.Owns(built.data()));
        // The block holds three strings and nothing more, which rules out spare room that
        // capacity() alone might not reveal.
        EXPECT_EQ(allocator.BlockSize(built.data()), 3 * sizeof(string8_t));
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(built[i], source[i]);
        }
        // Measured relative to the state with the copy alive, so the check does not depend on how
        // many blocks the source uses.
        const size_t blocksWithCopy = allocator.m_blocks.size();
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(allocator.m_blocks.size(), blocksWithCopy - 2) << "the storage and the one heap string";
        EXPECT_EQ(allocator.m_references, 1u + 3u) << "the source and its three strings";
    }
}

// A copy that throws has no owner who could destroy it later, so CopyObject must undo its own
// work: release the storage if it was obtained, and return the allocator reference.
TEST(SerObjDescriptor, VectorCopyThatFailsLeavesNothingBehind) {
    using Strings = types::vector_t<string8_t>;
    const Bytes bytes =
        Description(0, sizeof(Strings), Element(0x07, 0, sizeof(string8_t), testing::kString8Kind));
    const SerObjDescriptor d = Decode(bytes);
    // The copy asks first for the vector's storage, then for the buffer of its long string.
    for (const int failingCall : {1, 2}) {
        SCOPED_TRACE(failingCall);
        CountingAllocator counting;
        {
            // Wraps the counting allocator, so failures are injected while blocks and references
            // are still counted. A fresh pair for each round keeps the first failure from
            // affecting the second.
            testing::FailingAllocator allocator(counting, failingCall);
            Strings source{abi_v1_allocator(&allocator)};
            source.push_back(string8_t("a text longer than the inline buffer", &allocator));
            const size_t blocks = counting.m_blocks.size();
            const uint32_t references = counting.m_references;
            // Armed only after the source is complete; otherwise the allocations for the source's
            // storage and text would use up the failing call.
            allocator.Arm();
            Raw copy;
            EXPECT_THROW(d.CopyObject(copy.bytes, &source), std::bad_alloc);
            EXPECT_EQ(counting.m_blocks.size(), blocks);
            EXPECT_EQ(counting.m_references, references);
        }
    }
}

// The element count is not encoded. It follows from dividing the value's size by the element's
// size: 3 * sizeof(string16_t) over sizeof(string16_t) gives 3.
TEST(SerObjDescriptor, FixedArrayCopiesAndDestroysEachElementOnce) {
    CountingAllocator allocator;
    {
        const Bytes bytes = Description(0, 3 * sizeof(string16_t),
                                        Element(0x03, 0, sizeof(string16_t), testing::kString16Kind));
        const SerObjDescriptor d = Decode(bytes);
        string16_t source[3] = {string16_t(u"first text beyond inline", &allocator),
                                string16_t(u"second text beyond inline", &allocator),
                                string16_t(u"third text beyond inline", &allocator)};
        Raw copy;
        d.CopyObject(copy.bytes, source);
        auto* built = &copy.As<string16_t>();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(built[i], source[i]);
            EXPECT_NE(built[i].data(), source[i].data());
        }
        // Three buffers for the source and three for the copy. After the destroy, three blocks and
        // three references prove that no element was skipped or released twice.
        EXPECT_EQ(allocator.m_blocks.size(), 6u);
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(allocator.m_blocks.size(), 3u);
        EXPECT_EQ(allocator.m_references, 3u);
    }
}

// CopyRange builds values one after another in raw memory. When one throws, it must destroy those
// before it, since the caller cannot know how many exist.
TEST(SerObjDescriptor, RunThatFailsDestroysTheCopiesAlreadyBuilt) {
    CountingAllocator allocator;
    {
        const Bytes bytes = Description(0, sizeof(string8_t), testing::kString8Kind);
        const SerObjDescriptor d = Decode(bytes);
        // The first two copies fit inline; the third needs a buffer, which the allocator refuses.
        string8_t source[3] = {string8_t("one", &allocator), string8_t("two", &allocator),
                               string8_t("a third text longer than the inline buffer", &allocator)};
        Raw copy;
        allocator.FailNext(1);
        EXPECT_THROW(d.CopyRange(source, source + 3, copy.bytes), std::bad_alloc);
        // The two inline copies own no block, so the block count would look right even if they
        // were leaked. Only the references show it: with both forgotten the count would be 5
        // instead of 3.
        EXPECT_EQ(allocator.m_references, 3u) << "each copy built gave its reference back exactly once";
        EXPECT_EQ(allocator.m_blocks.size(), 1u);
    }
}

// A run is given by its first address and its end, and the descriptor's size is the step between
// values. Inline, empty and long strings alternate, so a wrong step or a skipped element shows.
TEST(SerObjDescriptor, RunsCopyAndDestroyEveryElement) {
    CountingAllocator allocator;
    {
        const Bytes bytes = Description(0, sizeof(string8_t), testing::kString8Kind);
        const SerObjDescriptor d = Decode(bytes);
        string8_t source[4] = {string8_t("a", &allocator), string8_t("first text beyond inline", &allocator),
                               string8_t("", &allocator), string8_t("second text beyond inline", &allocator)};
        Raw copy;
        d.CopyRange(source, source + 4, copy.bytes);
        auto* built = &copy.As<string8_t>();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(built[i], source[i]);
        }
        // Four references from the source strings and four from their copies; an inline or empty
        // string holds one as well.
        EXPECT_EQ(allocator.m_references, 8u);
        d.DestroyRange(built, built + 4);
        EXPECT_EQ(allocator.m_references, 4u);
        EXPECT_EQ(allocator.m_blocks.size(), 2u);
    }
}

// With the plain flags no per-value work is needed, and the whole run of 3 * 4 = 12 bytes has to
// arrive unchanged.
TEST(SerObjDescriptor, PlainRunsAreCopiedAsBytes) {
    const Bytes bytes = Description(kPlain, 4, testing::kUInt32Kind);
    const SerObjDescriptor d = Decode(bytes);
    const uint32_t source[3] = {1, 2, 0xFFFFFFFF};
    uint32_t copy[3] = {};
    d.CopyRange(source, source + 3, copy);
    EXPECT_EQ(std::memcmp(source, copy, sizeof(copy)), 0);
}

// Copying an interface pointer shares the object and adds a reference; destroying the pointer
// gives that one back. The object lives on the stack with a count of 1, so balanced calls keep it
// from reaching 0.
TEST(SerObjDescriptor, InterfacePointersAreCountedAndNullIsSkipped) {
    const Bytes bytes = Description(0, sizeof(IObject*), testing::kInterface);
    const SerObjDescriptor d = Decode(bytes);
    CountedObject object;
    IObject* source = &object;
    IObject* copy = nullptr;
    d.CopyObject(&copy, &source);
    EXPECT_EQ(copy, &object);
    EXPECT_EQ(object.m_references, 2u);
    d.DestroyObject(&copy);
    EXPECT_EQ(object.m_references, 1u);

    IObject* none = nullptr;
    // Starts out pointing at the object so that the copy has to write the null. If it left the
    // target alone, the destroy below would take away the object's last reference.
    IObject* noneCopy = &object;
    d.CopyObject(&noneCopy, &none);
    EXPECT_EQ(noneCopy, nullptr);
    d.DestroyObject(&noneCopy);
    EXPECT_EQ(object.m_references, 1u);
}

// Opcode 9 takes an index into the table and looks at the description found there. Only if that
// describes an interface is the value treated as a counted pointer; otherwise copy and destroy
// both do nothing.
TEST(SerObjDescriptor, SubInterfaceActsOnlyWhenTheSubDescriptionIsAnInterface) {
    const Bytes interface = Description(0, sizeof(IObject*), testing::kInterface);
    const Bytes integer = Description(kPlain, 4, testing::kInt32Kind);
    const SerObjDescriptorRef interfaceRef{interface.data(), nullptr};
    const SerObjDescriptorRef integerRef{integer.data(), nullptr};
    // Index 0 leads to the integer and index 1 to the interface. The null entry ends the table,
    // which is how an index beyond it can be noticed.
    const SerObjDescriptorRef* table[] = {&integerRef, &interfaceRef, nullptr};
    CountedObject object;
    IObject* source = &object;

    const Bytes toInteger = Description(0, sizeof(IObject*), Bytes{0x09, 0x00});
    Raw untouched;
    Decode(toInteger, table).CopyObject(untouched.bytes, &source);
    // The buffer still holds marker bytes here, so a destroy that took them for an object pointer
    // would call through a meaningless address.
    Decode(toInteger, table).DestroyObject(untouched.bytes);
    EXPECT_EQ(untouched.bytes[0], kFilled);
    EXPECT_EQ(object.m_references, 1u);

    const Bytes toInterface = Description(0, sizeof(IObject*), Bytes{0x09, 0x01});
    IObject* copy = nullptr;
    Decode(toInterface, table).CopyObject(&copy, &source);
    EXPECT_EQ(copy, &object);
    EXPECT_EQ(object.m_references, 2u);
    Decode(toInterface, table).DestroyObject(&copy);
    EXPECT_EQ(object.m_references, 1u);
}

// Opcode 0 hands the whole value over to the description at the given index. Outer and inner
// description give the same size, since both cover the same string.
TEST(SerObjDescriptor, SubDescriptionDescribesTheWholeValue) {
    CountingAllocator allocator;
    {
        const Bytes text = Description(0, sizeof(string8_t), testing::kString8Kind);
        const SerObjDescriptorRef textRef{text.data(), nullptr};
        const SerObjDescriptorRef* table[] = {&textRef, nullptr};
        const Bytes bytes = Description(0, sizeof(string8_t), Bytes{0x00, 0x00});
        const SerObjDescriptor d = Decode(bytes, table);
        string8_t source("a text longer than the inline buffer", &allocator);
        Raw copy;
        d.CopyObject(copy.bytes, &source);
        EXPECT_EQ(copy.As<string8_t>(), source);
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(allocator.m_references, 1u);
    }
}

// The program is the single opcode 0x0B without operands; the work goes to the helper named by the
// meta information. That is why the table argument is a SerObjMetaInfo here and not an array of
// references.
TEST(SerObjDescriptor, HelperDescriptionUsesTheTypesOwnOperations) {
    static const SerObjDescriptorImpl<Tracked> helper;
    // The only entry is the end marker, so the type has no described fields, and the value 17 can
    // reach the copy only through the helper.
    static const SerObjFieldInfo noFields[] = {{0, nullptr, kSerFieldTableEnd, 0, 0, {0, 0, 0, 0}}};
    static const SerObjMetaInfo meta{0x1234, "Tracked", sizeof(Tracked), noFields, &helper};
    const Bytes bytes = Description(0, sizeof(Tracked), Bytes{0x0B});
    const SerObjDescriptor d = Decode(bytes, &meta);
    const Tracked source(17);
    // Taken after the source exists, so the copy must raise the count by exactly one and its
    // destruction must bring it back.
    const int live = Tracked::s_live;
    Raw copy;
    d.CopyObject(copy.bytes, &source);
    EXPECT_EQ(copy.As<Tracked>().value, 17);
    EXPECT_EQ(Tracked::s_live, live + 1);
    d.DestroyObject(copy.bytes);
    EXPECT_EQ(Tracked::s_live, live);
}

// An opcode that calls for no work must leave the target untouched instead of falling back to a
// bytewise copy. The source starts with 1, so such a copy would overwrite the marker in the first
// byte.
TEST(SerObjDescriptor, UnknownOpcodesAndReservedOnesNeedNoWork) {
    const Bytes programs[] = {Bytes{0x0C}, Bytes{0xFF, 0x01}, Bytes{0x02, 0x00, 0x05},
                              Join({Bytes{0x0A}, Block(Bytes{0x00, 0x00}), Block(Bytes{0x00, 0x00})})};
    for (const Bytes& program : programs) {
        const Bytes bytes = Description(0, 8, program);
        const SerObjDescriptor d = Decode(bytes);
        const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        Raw copy;
        d.CopyObject(copy.bytes, source);
        d.DestroyObject(copy.bytes);
        EXPECT_EQ(copy.bytes[0], kFilled);
    }
}

// Kinds differ from opcodes in this: one without a name of its own still copies as many bytes as
// the description's size says, here four, even though the flags are 0.
TEST(SerObjDescriptor, UnnamedKindsAreCopiedAsPlainBytes) {
    for (const uint8_t kind : {0x02, 0x0A, 0x21, 0x30}) {
        const Bytes bytes = Description(0, 4, Bytes{0x01, kind});
        const uint8_t source[4] = {9, 8, 7, 6};
        Raw copy;
        Decode(bytes).CopyObject(copy.bytes, source);
        EXPECT_EQ(std::memcmp(copy.bytes, source, 4), 0);
    }
}

// A default-made object has no data and size 0, and copying it must cope with the null pointer.
// For an integer, the copy gets its own storage with an equal value, so neither object depends on
// the other.
TEST(DescribedObject, EmptyAndIntegerDescriptions) {
    const detail::DescribedObject empty;
    const detail::DescribedObject emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Data(), nullptr);
    EXPECT_EQ(emptyCopy.Descriptor().size, 0u);

    const int32_t value = -123456;
    const detail::DescribedObject integer(detail::kInt32Descriptor, &value);
    const detail::DescribedObject integerCopy(integer);
    ASSERT_NE(integerCopy.Data(), nullptr);
    EXPECT_NE(integerCopy.Data(), integer.Data());
    EXPECT_EQ(*static_cast<const int32_t*>(integerCopy.Data()), value);
}

// Moving hands over the storage itself, so the data address stays the same and no value is copied.
// The source falls back to the empty description, which keeps it valid to query and destroy.
TEST(DescribedObject, MoveLeavesTheEmptyDescription) {
    const int32_t value = 5;
    detail::DescribedObject source(detail::kInt32Descriptor, &value);
    const void* data = source.Data();
    const detail::DescribedObject moved(std::move(source));
    EXPECT_EQ(moved.Data(), data);
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(source.Descriptor().size, 0u);
    EXPECT_EQ(source.Descriptor().flags, 0x1F);
    EXPECT_EQ(source.Descriptor().Op(), SerOp::Kind);
    EXPECT_EQ(source.Descriptor().Kind(), SerKind::Empty);
}

TEST(DescribedObject, HoldsValuesThatOwnMemoryAndNestedDescribedValues) {
    CountingAllocator allocator;
    {
        const Bytes text = Description(0, sizeof(string8_t), testing::kString8Kind);
        const string8_t source("a text longer than the inline buffer", &allocator);
        // The constructor copies the string, which brings the references to two. Moving the
        // temporary object into the value adds none, because its storage just changes hands.
        detail::DescribedValue value(detail::DescribedObject(Decode(text), &source), 7);
        EXPECT_EQ(allocator.m_references, 2u);

        // Kind 0x20 stands for a value that is itself a DescribedValue. Copying it has to copy the
        // inner object by that object's own description, hence the third reference below.
        const Bytes nested = Description(0, sizeof(detail::DescribedValue), Bytes{0x01, 0x20});
        const detail::DescribedObject holder(Decode(nested), &value);
        const auto* copied = static_cast<const detail::DescribedValue*>(holder.Data());
        EXPECT_EQ(copied->kind, 7u);
        EXPECT_EQ(*static_cast<const string8_t*>(copied->object.Data()), source);
        EXPECT_EQ(allocator.m_references, 3u);

        detail::DescribedValue moved(std::move(value));
        // The moved-from value has both its kind and its object reset, while the holder's separate
        // copy is not affected.
        EXPECT_EQ(value.kind, 0u);
        EXPECT_EQ(value.object.Data(), nullptr);
    }
}

// When a constructor throws, the object's destructor does not run, so the constructor itself must
// clean up. The failure is set after the source is built, and the one remaining reference is the
// source's.
TEST(DescribedObject, FailedCopyKeepsNothing) {
    CountingAllocator allocator;
    {
        const Bytes text = Description(0, sizeof(string8_t), testing::kString8Kind);
        const string8_t source("a text longer than the inline buffer", &allocator);
        allocator.FailNext(1);
        EXPECT_THROW(detail::DescribedObject(Decode(text), &source), std::bad_alloc);
        EXPECT_EQ(allocator.m_references, 1u);
    }
}

using SerObjDescriptorDeathTest = ::testing::Test;

// Each case breaks one rule that the walk depends on to stay inside the description, the table and
// the value. Such input does not come back as an error to the caller; the process ends.
TEST(SerObjDescriptorDeathTest, MalformedDescriptionsStopTheProcess) {
    const Bytes integer = Description(kPlain, 4, testing::kInt32Kind);
    const SerObjDescriptorRef integerRef{integer.data(), nullptr};
    const SerObjDescriptorRef* oneEntry[] = {&integerRef, nullptr};
    static Bytes cycle;
    static SerObjDescriptorRef cycleRef;
    // Stores the address of cycleRef, so the reference can be filled in afterwards. Its only entry
    // leads back to a description that asks for entry 0 again.
    static const SerObjDescriptorRef* cycleTable[] = {&cycleRef, nullptr};
    cycle = Description(0, 4, Bytes{0x00, 0x00});
    // Has to follow the assignment to cycle, which may move the bytes and so change what data()
    // returns.
    cycleRef = SerObjDescriptorRef{cycle.data(), cycleTable};

    struct Case {
        const char* what;
        Bytes bytes;
        const void* table;
    };
    // Some of the limits in numbers: a field at offset 6 with size 4 ends at 10 in a value of 8;
    // 10 bytes hold two elements of 4 with 2 left over; an optional with a 4-byte element needs a
    // presence byte at offset 4, which a 4-byte value does not have.
    const Case cases[] = {
        {"total length 0", Bytes{0x00, 0x1E, 0x04}, nullptr},
        {"operand beyond the end", Description(0, 4, Bytes{0x01}), nullptr},
        {"field outside its value",
         Description(0, 8,
                     Join({Bytes{0x04, 0x00},
                           Block(FieldEntry("x", 6, Description(kPlain, 4, testing::kInt32Kind)))})),
         nullptr},
        {"field description longer than the list",
         Description(0, 8,
                     Join({Bytes{0x04, 0x00}, Block(Join({Bytes{1, 'x', 0}, Bytes{0x09, kPlain, 4}}))})),
         nullptr},
        {"field list longer than the program", Description(0, 8, Bytes{0x04, 0x00, 0x10, 0x01}), nullptr},
        {"array with zero-sized elements", Description(0, 8, Element(0x03, 0, 0, testing::kString8Kind)),
         nullptr},
        {"array not a whole number of elements",
         Description(0, 10, Element(0x03, 0, 4, testing::kString8Kind)), nullptr},
        {"optional without room for presence", Description(0, 4, Element(0x08, 0, 4, testing::kString8Kind)),
         nullptr},
        {"index beyond the table", Description(0, 4, Bytes{0x00, 0x01}), oneEntry},
        {"sub-description without table", Description(0, 4, Bytes{0x00, 0x00}), nullptr},
        {"sub-descriptions in a cycle", cycle, cycleTable},
        {"string kind in a value too small", Description(0, 4, testing::kString8Kind), nullptr},
        {"vector in a value too small", Description(0, 8, Element(0x07, kPlain, 4, testing::kInt32Kind)),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The statement runs in a child process, so one case can end it and the loop still goes
        // on. If the copy returned normally, the case would fail.
        EXPECT_DEATH(
            {
                alignas(16) uint8_t source[64] = {};
                alignas(16) uint8_t copy[64];
                Decode(c.bytes, c.table).CopyObject(copy, source);
            },
            "Malformed serialization description");
    }
}

// Each accessor checks the opcode before it reads operands, because the bytes behind a Kind opcode
// mean something else to it. Callers must therefore look at Op() first.
TEST(SerObjDescriptorDeathTest, OperandsOfAnotherOpcodeAreNotRead) {
    const Bytes integer = Description(kPlain, 4, testing::kInt32Kind);
    EXPECT_DEATH(Decode(integer).Fields(), "Malformed serialization description");
    EXPECT_DEATH(Decode(integer).Element(), "Malformed serialization description");
    EXPECT_DEATH(Decode(integer).Sub(), "Malformed serialization description");
    EXPECT_DEATH(Decode(integer).MetaInfo(), "Malformed serialization description");
}

TEST(SerObjDescriptorDeathTest, ARunThatIsNotAWholeNumberOfValuesStopsTheProcess) {
    const Bytes bytes = Description(0, sizeof(string8_t), testing::kString8Kind);
    alignas(16) uint8_t source[2 * sizeof(string8_t)] = {};
    // The distance is one byte more than a single string. Stepping by whole values would jump past
    // the end without ever meeting it, so the length has to be a multiple of the descriptor's
    // size.
    EXPECT_DEATH(Decode(bytes).DestroyRange(source, source + sizeof(string8_t) + 1),
                 "Malformed serialization description");
}

}  // namespace
}  // namespace ozu
