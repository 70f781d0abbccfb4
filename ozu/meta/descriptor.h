#pragma once

// Serialization descriptions: compact byte programs that say, for one type, how many bytes a value
// occupies, whether it may be copied or destroyed as plain bytes, and otherwise how to copy and destroy
// it member by member. SerObjDescriptor decodes a description lazily and walks values with it; code that
// knows nothing of a type at compile time copies and destroys its values correctly this way.
//
// Encoded description: total length L (unsigned number, at least 1), then L bytes: flags (1 byte), size
// (unsigned number), program (the rest: one opcode byte and its operands, see SerOp).
//
// Every read of a description is checked against the bytes it may use: a description whose lengths,
// operands, offsets or sizes do not fit is a fault of the program that built it, and meeting one stops
// the process (MalformedDescription) rather than reading or writing outside the value.
//
// Descriptions are immutable and shared: any number of threads may walk them at once. The values being
// copied or destroyed must not be used by others meanwhile.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozu/containers/range.h"
#include "ozu/meta/encoding.h"

namespace ozu {

struct SerObjMetaInfo;

// Bits of a description's flags byte; the other bits are carried along and not read by the walkers.
enum SerObjFlags : uint8_t {
    kSerTriviallyDestructible = 0x04,  // nothing to do on destruction
    kSerTriviallyCopyable = 0x08,      // a byte copy suffices
};

// The opcode that starts a program, with its operands.
enum class SerOp : uint8_t {
    Sub = 0,            // index (1 byte): the value is described wholly by table[index]
    Kind = 1,           // kind (1 byte, SerKind)
    Reserved2 = 2,      // 1 byte, a number; nothing to copy or destroy
    FixedArray = 3,     // element flags, element size, element program: elements filling the whole value
    Fields = 4,         // 1 byte (not read), field list (block)
    TwoFieldLists = 5,  // index (1 byte, not read), two field lists (blocks), walked in order
    Interface = 6,      // 4 bytes, two numbers, a block (not read): a counted interface pointer
    Vector = 7,         // element flags, element size, element program: an ozu::types::vector_t
    Optional = 8,       // value flags, value size V, value program: the value, then a presence byte at V
    SubInterface = 9,   // index (1 byte): an interface pointer when table[index] is one, else nothing
    Reserved10 = 10,    // two blocks, each starting with 1 byte and a number; nothing to do
    Helper = 11,        // none: the value is handled by the SerObjDescriptorHelper of the meta information
};

// Built-in kinds of SerOp::Kind. Kinds not listed are fixed-size plain values.
enum class SerKind : uint8_t {
    Empty = 0,
    Bool = 1,
    Char = 2,
    Char16 = 3,
    Char32 = 4,
    Float = 5,
    Double = 6,
    String8 = 7,   // ozu::types::string8_t
    String16 = 8,  // ozu::types::string16_t
    String32 = 9,  // ozu::types::string32_t
    Int8 = 16,
    UInt8 = 17,
    Int16 = 18,
    UInt16 = 19,
    Int32 = 20,
    UInt32 = 21,
    Int64 = 22,
    UInt64 = 23,
    DescribedValue = 32,  // ozu::detail::DescribedValue
    HeldStructure = 34,   // ozu::any_struct_t: a described structure of a type its holder names
};

// What a description reference points to. table is the sub-description table of the description: an
// array of pointers to references ending with a null pointer; for a program that is SerOp::Helper it
// points to the type's SerObjMetaInfo instead.
struct SerObjDescriptorRef {
    const uint8_t* bytes;
    const void* table;
};

struct SerObjField;
class SerObjFieldCursor;

// A decoded description, made on the stack while walking; never freed.
struct SerObjDescriptor {
    const void* table = nullptr;  // sub-description table, or meta information (SerOp::Helper)
    uint64_t size = 0;            // bytes of one value
    uint8_t flags = 0;            // SerObjFlags
    const uint8_t* program = nullptr;
    uint64_t programLength = 0;

    // Decodes the description a reference points to.
    static SerObjDescriptor FromRef(const SerObjDescriptorRef& ref) noexcept;

    bool IsTriviallyCopyable() const noexcept { return (flags & kSerTriviallyCopyable) != 0; }
    bool IsTriviallyDestructible() const noexcept { return (flags & kSerTriviallyDestructible) != 0; }

    // Decoding. Each accessor requires the opcode it is named for; another one is a malformed description.
    SerOp Op() const noexcept;
    SerKind Kind() const noexcept;                    // SerOp::Kind
    SerObjDescriptor Element() const noexcept;        // FixedArray and Vector element, Optional value
    SerObjDescriptor Sub() const noexcept;            // Sub, SubInterface: table[index]
    const SerObjMetaInfo& MetaInfo() const noexcept;  // Helper
    SerObjFieldCursor Fields() const noexcept;        // Fields, TwoFieldLists

    // Constructs in raw memory at destination a copy of the value at source.
    void CopyObject(void* destination, const void* source) const;
    // A byte copy of size bytes when trivially copyable, otherwise CopyObject.
    void CopyInto(void* destination, const void* source) const;
    // Constructs copies of the values [first, last) (size bytes each) in raw memory at destination, in
    // order. When one throws, the copies already built are destroyed, last first, and the exception goes on.
    void CopyRange(const void* first, const void* last, void* destination) const;
    // Destroys the value at object without freeing its memory.
    void DestroyObject(void* object) const noexcept;
    // Destroys the values [first, last) in order.
    void DestroyRange(void* first, void* last) const noexcept;
};

// One entry of a field list: the field lives at offset within the enclosing value.
struct SerObjField {
    std::string_view name;
    uint32_t offset = 0;
    SerObjDescriptor descriptor;
};

// Reads the fields of a SerOp::Fields or SerOp::TwoFieldLists description in list order. It keeps what it
// needs of the owner, which may go away; the description bytes must stay.
class SerObjFieldCursor {
public:
    SerObjFieldCursor(const SerObjDescriptor& owner, types::const_blob_range_t first,
                      types::const_blob_range_t second) noexcept;

    // The next field, or false after the last one.
    bool Next(SerObjField& field) noexcept;

private:
    const void* m_table;   // of the owner, inherited by the fields
    uint64_t m_ownerSize;  // every field lies inside it
    detail::ByteCursor m_list;
    types::const_blob_range_t m_second;
};

namespace detail {

// Stops the process: a description that does not fit its own bytes or its value was built wrongly, and
// walking on would read or write outside the value.
[[noreturn]] void MalformedDescription(const char* what) noexcept;

// Decodes an encoded description (length, flags, size, program) at the cursor, with the given table,
// and moves the cursor past it.
SerObjDescriptor ReadDescription(ByteCursor& cursor, const void* table) noexcept;

}  // namespace detail
}  // namespace ozu
