/*
 * Copies and destroys values whose C++ type is known only through a byte-coded description: flags,
 * a size and a small program that starts with an opcode. FromRef and ReadDescription decode the
 * bytes, Op picks the branch, and Element, Sub, Fields and MetaInfo turn operands into nested
 * descriptions on which CopyObject and DestroyObject recurse. CopyInto takes the memcpy shortcut
 * where the flags allow it, while callers of DestroyObject test IsTriviallyDestructible
 * themselves. Destinations are raw memory, and a field, array or vector copy that throws destroys
 * the parts it built. A description that fails a check aborts the process.
 */
#include "ozu/meta/descriptor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "ozu/containers/vector.h"
#include "ozu/meta/anydescrptr_holder.h"
#include "ozu/meta/described_object.h"
#include "ozu/meta/meta_info.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace ozu {
namespace {

// A chain of descriptions that only name the next one (SerOp::Sub) longer than this is a cycle.
constexpr int kMaxSubChain = 16;
// The most bytes an unsigned number takes.
constexpr size_t kMaxNumberBytes = 5;

// The record of every ozu::types::vector_t, whatever its element type.
struct VectorRecord {
    uint8_t* begin;
    uint8_t* end;
    uint8_t* capacityEnd;
    abi_v1_allocator allocator;
};
// The record is laid over real vectors by cast, so a change to the members of vector_t must be
// matched above. Size and standard layout are checked here; the order of the members has to be
// kept in step by hand.
static_assert(sizeof(VectorRecord) == sizeof(types::vector_t<uint8_t>));
static_assert(std::is_standard_layout_v<types::vector_t<uint8_t>>);

uint8_t* Bytes(void* p) noexcept {
    return static_cast<uint8_t*>(p);
}
const uint8_t* Bytes(const void* p) noexcept {
    return static_cast<const uint8_t*>(p);
}

// Reads the operands of a program; running past its end is a malformed description.
class ProgramReader {
public:
    // Starts after the opcode.
    explicit ProgramReader(const SerObjDescriptor& descriptor) noexcept
        : m_cursor{descriptor.program, descriptor.program + descriptor.programLength} {
        // Consumes the opcode through the checked read, so an empty program aborts here.
        Byte();
    }

    uint8_t Byte() noexcept {
        if (m_cursor.pos == m_cursor.end) {
            detail::MalformedDescription("operand beyond the end of the program");
        }
        return *m_cursor.pos++;
    }
    uint32_t Number() noexcept {
        uint32_t value = 0;
        if (!detail::ReadVarUInt32(m_cursor, value)) {
            detail::MalformedDescription("number beyond the end of the program");
        }
        return value;
    }
    types::const_blob_range_t Block() noexcept {
        types::const_blob_range_t block;
        if (!detail::ReadBlock(m_cursor, block)) {
            detail::MalformedDescription("block beyond the end of the program");
        }
        return block;
    }
    const detail::ByteCursor& Cursor() const noexcept { return m_cursor; }

private:
    detail::ByteCursor m_cursor;
};

// Decodes flags, size and program from the length bytes of a description body.
SerObjDescriptor DecodeBody(const uint8_t* body, uint32_t length, const void* table) noexcept {
    detail::ByteCursor cursor{body, body + length};
    SerObjDescriptor descriptor;
    descriptor.table = table;
    // This byte is read without a check, so length must be at least 1; both callers reject 0
    // first. With length 4 and a size that takes one byte, flags use byte 0, the size byte 1, and
    // the last 2 bytes become the program.
    descriptor.flags = *cursor.pos++;
    uint32_t size = 0;
    if (!detail::ReadVarUInt32(cursor, size)) {
        detail::MalformedDescription("size beyond the end of the description");
    }
    descriptor.size = size;
    descriptor.program = cursor.pos;
    descriptor.programLength = cursor.Remaining();
    return descriptor;
}

void RequireOp(const SerObjDescriptor& descriptor, SerOp first, SerOp second) noexcept {
    const SerOp op = descriptor.Op();
    if (op != first && op != second) {
        detail::MalformedDescription("operands read for another opcode");
    }
}

void RequireSize(const SerObjDescriptor& descriptor, size_t bytes) noexcept {
    if (descriptor.size < bytes) {
        detail::MalformedDescription("value smaller than its kind");
    }
}

// The description at the end of a chain of SerOp::Sub references.
SerObjDescriptor ResolveSub(const SerObjDescriptor& descriptor) noexcept {
    // The first call is hop 1 and at most 16 hops are made; if the 16th description still has
    // opcode Sub, the chain is taken for a cycle. SubInterface ends the chain. The size can shrink
    // along the way but not grow, because Sub rejects a larger one.
    SerObjDescriptor sub = descriptor.Sub();
    for (int hops = 1; sub.Op() == SerOp::Sub; ++hops) {
        if (hops == kMaxSubChain) {
            detail::MalformedDescription("sub-descriptions refer to each other in a cycle");
        }
        sub = sub.Sub();
    }
    return sub;
}

size_t RunLength(const SerObjDescriptor& descriptor, const void* first, const void* last) noexcept {
    if (Bytes(last) < Bytes(first)) {
        detail::MalformedDescription("run ends before it starts");
    }
    const auto bytes = static_cast<size_t>(Bytes(last) - Bytes(first));
    // An empty run passes for any size, while a non-empty one needs a nonzero size that divides
    // it: with size 8, 24 bytes pass and 20 abort. Testing for size 0 first also keeps the
    // remainder from dividing by zero.
    if (bytes != 0 && (descriptor.size == 0 || bytes % descriptor.size != 0)) {
        detail::MalformedDescription("run is not a whole number of values");
    }
    return bytes;
}

template <typename String>
void CopyString(const SerObjDescriptor& descriptor, void* destination, const void* source) {
    // Callers set aside descriptor.size bytes, so a smaller size would let the constructor write
    // past them.
    RequireSize(descriptor, sizeof(String));
    ::new (destination) String(*static_cast<const String*>(source));
}

template <typename T>
void DestroyAs(const SerObjDescriptor& descriptor, void* object) noexcept {
    RequireSize(descriptor, sizeof(T));
    static_cast<T*>(object)->~T();
}

void CopyKind(const SerObjDescriptor& descriptor, void* destination, const void* source) {
    switch (descriptor.Kind()) {
        case SerKind::String8:
            return CopyString<types::string8_t>(descriptor, destination, source);
        case SerKind::String16:
            return CopyString<types::string16_t>(descriptor, destination, source);
        case SerKind::String32:
            return CopyString<types::string32_t>(descriptor, destination, source);
        case SerKind::DescribedValue:
            // This copy reaches DescribedObject, which calls CopyInto with the held value's own
            // description, so copying can nest and can throw.
            RequireSize(descriptor, sizeof(detail::DescribedValue));
            ::new (destination) detail::DescribedValue(*static_cast<const detail::DescribedValue*>(source));
            return;
        case SerKind::HeldStructure:
            RequireSize(descriptor, sizeof(any_struct_t));
            ::new (destination) any_struct_t(*static_cast<const any_struct_t*>(source));
            return;
        default:
            // The remaining kinds are copied as plain bytes. Size 0 skips memcpy, whose pointers
            // must be valid even for a length of 0.
            if (descriptor.size != 0) {
                std::memcpy(destination, source, descriptor.size);
            }
            return;
    }
}

void DestroyKind(const SerObjDescriptor& descriptor, void* object) noexcept {
    // Must list the same kinds as CopyKind: a kind constructed there but left to the default here
    // would never release what it owns.
    switch (descriptor.Kind()) {
        case SerKind::String8:
            return DestroyAs<types::string8_t>(descriptor, object);
        case SerKind::String16:
            return DestroyAs<types::string16_t>(descriptor, object);
        case SerKind::String32:
            return DestroyAs<types::string32_t>(descriptor, object);
        case SerKind::DescribedValue:
            return DestroyAs<detail::DescribedValue>(descriptor, object);
        case SerKind::HeldStructure:
            return DestroyAs<any_struct_t>(descriptor, object);
        default:
            return;
    }
}

// The copy becomes a further owner of the object and takes its own reference, which
// ReleaseInterfaceAt gives back. Null is copied as null.
void CopyInterface(const SerObjDescriptor& descriptor, void* destination, const void* source) noexcept {
    RequireSize(descriptor, sizeof(IObject*));
    IObject* pointer = *static_cast<IObject* const*>(source);
    *static_cast<IObject**>(destination) = pointer;
    if (pointer != nullptr) {
        pointer->AddRef();
    }
}

void ReleaseInterfaceAt(const SerObjDescriptor& descriptor, void* object) noexcept {
    RequireSize(descriptor, sizeof(IObject*));
    ReleaseInterface(*static_cast<IObject**>(object));
}

// Builds the allocator first, then a block of exactly the used bytes, then the elements; the
// pointers stay null until all elements exist. Spare capacity is not carried over: 3 elements of 8
// bytes give a 24-byte block with end equal to capacityEnd.
void CopyVector(const SerObjDescriptor& descriptor, void* destination, const void* source) {
    RequireSize(descriptor, sizeof(VectorRecord));
    const SerObjDescriptor element = descriptor.Element();
    const auto* from = static_cast<const VectorRecord*>(source);
    auto* to = static_cast<VectorRecord*>(destination);
    const size_t bytes = RunLength(element, from->begin, from->end);
    ::new (&to->allocator) abi_v1_allocator(from->allocator);
    to->begin = to->end = to->capacityEnd = nullptr;
    // An empty source leaves a copied allocator and null pointers, a state that DestroyVector
    // accepts.
    if (bytes == 0) {
        return;
    }
    auto* storage = static_cast<uint8_t*>(to->allocator.allocate(bytes));
    if (storage == nullptr) {
        // The caller does not destroy a value whose copy threw, so the allocator built above is
        // ended by hand.
        to->allocator.~abi_v1_allocator();
        throw std::bad_alloc();
    }
    if (element.IsTriviallyCopyable()) {
        std::memcpy(storage, from->begin, bytes);
    } else {
        try {
            element.CopyRange(from->begin, from->end, storage);
        } catch (...) {
            // CopyRange has already undone the elements it built, so only the block and the
            // allocator remain.
            to->allocator.deallocate(storage);
            to->allocator.~abi_v1_allocator();
            throw;
        }
    }
    to->begin = storage;
    to->end = to->capacityEnd = storage + bytes;
}

// Takes down elements, block and allocator in that order. The block goes back through the vector's
// own allocator, which therefore has to outlive it.
void DestroyVector(const SerObjDescriptor& descriptor, void* object) noexcept {
    RequireSize(descriptor, sizeof(VectorRecord));
    const SerObjDescriptor element = descriptor.Element();
    auto* vector = static_cast<VectorRecord*>(object);
    if (!element.IsTriviallyDestructible()) {
        element.DestroyRange(vector->begin, vector->end);
    }
    vector->end = vector->begin;
    if (vector->begin != nullptr) {
        vector->allocator.deallocate(vector->begin);
    }
    vector->allocator.~abi_v1_allocator();
}

// Destroys the first count fields of a value, the last one first.
void DestroyFirstFields(const SerObjDescriptor& descriptor, void* object, size_t count) noexcept {
    // The field cursor only moves forward, so each round starts a new one and reads up to the
    // wanted field. With count 3, the rounds read 3, 2 and 1 fields and destroy those at index 2,
    // 1 and 0.
    while (count > 0) {
        --count;
        SerObjFieldCursor fields = descriptor.Fields();
        SerObjField field;
        for (size_t i = 0; i <= count; ++i) {
            // Next cannot run out here: count is the number of fields that CopyFields has already
            // read from the same lists.
            fields.Next(field);
        }
        if (!field.descriptor.IsTriviallyDestructible()) {
            field.descriptor.DestroyObject(Bytes(object) + field.offset);
        }
    }
}

void CopyFields(const SerObjDescriptor& descriptor, void* destination, const void* source) {
    SerObjFieldCursor fields = descriptor.Fields();
    SerObjField field;
    size_t built = 0;
    try {
        while (fields.Next(field)) {
            field.descriptor.CopyInto(Bytes(destination) + field.offset, Bytes(source) + field.offset);
            // Counted only after the copy succeeds, so a field that threw is not destroyed: if the
            // third one throws, built is 2.
            ++built;
        }
    } catch (...) {
        DestroyFirstFields(descriptor, destination, built);
        throw;
    }
}

}  // namespace

namespace detail {

// Aborts instead of throwing, so the noexcept readers and destroy paths can call it, and code
// after a check can rely on the checked condition.
void MalformedDescription(const char* what) noexcept {
    std::fprintf(stderr, "Malformed serialization description: %s\n", what);
    std::abort();
}

SerObjDescriptor ReadDescription(ByteCursor& cursor, const void* table) noexcept {
    uint32_t length = 0;
    if (!ReadVarUInt32(cursor, length)) {
        MalformedDescription("length beyond the end of the bytes");
    }
    if (length == 0) {
        MalformedDescription("total length 0");
    }
    if (length > cursor.Remaining()) {
        MalformedDescription("description longer than its bytes");
    }
    const uint8_t* body = cursor.pos;
    // Steps over the whole description before decoding it, so Next finds the following field here
    // whatever the program contains.
    cursor.pos += length;
    return DecodeBody(body, length, table);
}

}  // namespace detail

SerObjDescriptor SerObjDescriptor::FromRef(const SerObjDescriptorRef& ref) noexcept {
    if (ref.bytes == nullptr) {
        detail::MalformedDescription("reference without bytes");
    }
    // The bytes begin with their own length, so this window covers just the widest length number;
    // the body is then bounded by the length read.
    detail::ByteCursor cursor{ref.bytes, ref.bytes + kMaxNumberBytes};
    uint32_t length = 0;
    if (!detail::ReadVarUInt32(cursor, length) || length == 0) {
        detail::MalformedDescription("total length 0");
    }
    return DecodeBody(cursor.pos, length, ref.table);
}

SerOp SerObjDescriptor::Op() const noexcept {
    if (programLength == 0) {
        detail::MalformedDescription("empty program");
    }
    return static_cast<SerOp>(program[0]);
}

SerKind SerObjDescriptor::Kind() const noexcept {
    RequireOp(*this, SerOp::Kind, SerOp::Kind);
    return static_cast<SerKind>(ProgramReader(*this).Byte());
}

// The element's flags and size follow the opcode and the rest is the element's program, so nested
// arrays and vectors lose one layer per call. The table is passed on because opcodes further in
// may read it.
SerObjDescriptor SerObjDescriptor::Element() const noexcept {
    const SerOp op = Op();
    if (op != SerOp::FixedArray && op != SerOp::Vector && op != SerOp::Optional) {
        detail::MalformedDescription("operands read for another opcode");
    }
    ProgramReader reader(*this);
    SerObjDescriptor element;
    element.table = table;
    element.flags = reader.Byte();
    element.size = reader.Number();
    element.program = reader.Cursor().pos;
    element.programLength = reader.Cursor().Remaining();
    // An array of size 12 with 4-byte elements passes, one of size 14 aborts. Elements of size 0
    // are accepted only in an array of size 0, which also avoids a division by zero.
    if (op == SerOp::FixedArray && (element.size == 0 ? size != 0 : size % element.size != 0)) {
        detail::MalformedDescription("array is not a whole number of elements");
    }
    // The presence byte lies right after the value: an 8-byte value puts it at offset 8, so the
    // optional needs at least 9 bytes.
    if (op == SerOp::Optional && element.size + 1 > size) {
        detail::MalformedDescription("optional value leaves no room for its presence byte");
    }
    return element;
}

SerObjDescriptor SerObjDescriptor::Sub() const noexcept {
    RequireOp(*this, SerOp::Sub, SerOp::SubInterface);
    const uint8_t index = ProgramReader(*this).Byte();
    if (table == nullptr) {
        detail::MalformedDescription("sub-description without a table");
    }
    const auto* entries = static_cast<const SerObjDescriptorRef* const*>(table);
    // The table ends with a null entry and is passed without a count, so entries are tested in
    // order: for index 2, entries 0, 1 and 2 must be non-null. Testing only the last could read
    // beyond the end.
    for (unsigned i = 0; i <= index; ++i) {
        if (entries[i] == nullptr) {
            detail::MalformedDescription("sub-description index beyond the end of the table");
        }
    }
    // The sub-description gets the table of its reference, not the one used here, so its own
    // indexes count in that other table.
    const SerObjDescriptor sub = FromRef(*entries[index]);
    if (sub.size > size) {
        detail::MalformedDescription("sub-description larger than the value");
    }
    return sub;
}

const SerObjMetaInfo& SerObjDescriptor::MetaInfo() const noexcept {
    RequireOp(*this, SerOp::Helper, SerOp::Helper);
    // For this opcode the table pointer leads to a SerObjMetaInfo, not to the array of references
    // that Sub reads, so the opcode check has to come first.
    const auto* meta = static_cast<const SerObjMetaInfo*>(table);
    if (meta == nullptr || meta->helper == nullptr) {
        detail::MalformedDescription("helper description without meta information");
    }
    if (meta->size > size) {
        detail::MalformedDescription("meta information larger than the value");
    }
    return *meta;
}

SerObjFieldCursor SerObjDescriptor::Fields() const noexcept {
    RequireOp(*this, SerOp::Fields, SerOp::TwoFieldLists);
    ProgramReader reader(*this);
    reader.Byte();  // the byte after SerOp::Fields, or the index of SerOp::TwoFieldLists
    // With a single list, second stays an empty range, which the cursor takes as the end.
    const types::const_blob_range_t first = reader.Block();
    const types::const_blob_range_t second =
        Op() == SerOp::TwoFieldLists ? reader.Block() : types::const_blob_range_t();
    return SerObjFieldCursor(*this, first, second);
}

SerObjFieldCursor::SerObjFieldCursor(const SerObjDescriptor& owner, types::const_blob_range_t first,
                                     types::const_blob_range_t second) noexcept
    : m_table(owner.table), m_ownerSize(owner.size), m_list{first.begin(), first.end()}, m_second(second) {}

bool SerObjFieldCursor::Next(SerObjField& field) noexcept {
    // Moves on to the second list once the first is used up, then empties m_second so that the
    // next end is final. The test for an empty second list also ensures that the name length read
    // below exists.
    if (m_list.pos == m_list.end) {
        if (m_second.empty()) {
            return false;
        }
        m_list = detail::ByteCursor{m_second.begin(), m_second.end()};
        m_second = types::const_blob_range_t();
    }
    const uint8_t nameLength = *m_list.pos++;
    if (nameLength > m_list.Remaining()) {
        detail::MalformedDescription("field name beyond the end of the field list");
    }
    // The name is a view into the program bytes and is valid only as long as they are.
    field.name = std::string_view(reinterpret_cast<const char*>(m_list.pos), nameLength);
    m_list.pos += nameLength;
    uint32_t offset = 0;
    if (!detail::ReadVarUInt32(m_list, offset)) {
        detail::MalformedDescription("field offset beyond the end of the field list");
    }
    field.offset = offset;
    field.descriptor = detail::ReadDescription(m_list, m_table);
    // The size is tested first so that the subtraction cannot wrap: in a value of 16 bytes, a
    // field of 8 may start at offset 8 at most.
    if (field.descriptor.size > m_ownerSize || offset > m_ownerSize - field.descriptor.size) {
        detail::MalformedDescription("field outside its value");
    }
    return true;
}

void SerObjDescriptor::CopyInto(void* destination, const void* source) const {
    // The flags alone decide the shortcut, so a trivially copyable value is copied without its
    // program being read.
    if (IsTriviallyCopyable()) {
        if (size != 0) {
            std::memcpy(destination, source, size);
        }
        return;
    }
    CopyObject(destination, source);
}

void SerObjDescriptor::CopyObject(void* destination, const void* source) const {
    switch (Op()) {
        case SerOp::Sub:
            // Goes through CopyInto because the resolved description has flags of its own, which
            // may allow the memcpy.
            return ResolveSub(*this).CopyInto(destination, source);
        case SerOp::Kind:
            return CopyKind(*this, destination, source);
        case SerOp::FixedArray: {
            const SerObjDescriptor element = Element();
            if (element.IsTriviallyCopyable()) {
                std::memcpy(destination, source, size);
            } else {
                element.CopyRange(source, Bytes(source) + size, destination);
            }
            return;
        }
        case SerOp::Fields:
        case SerOp::TwoFieldLists:
            return CopyFields(*this, destination, source);
        case SerOp::Interface:
            return CopyInterface(*this, destination, source);
        case SerOp::Vector:
            return CopyVector(*this, destination, source);
        case SerOp::Optional: {
            const SerObjDescriptor value = Element();
            // The byte at offset value.size tells whether a value exists. When it is 0, only that
            // byte is written and the rest of the destination stays unset.
            const uint8_t present = Bytes(source)[value.size];
            Bytes(destination)[value.size] = present;
            if (present != 0) {
                value.CopyInto(destination, source);
            }
            return;
        }
        case SerOp::SubInterface:
            if (Sub().Op() == SerOp::Interface) {
                CopyInterface(*this, destination, source);
            }
            return;
        case SerOp::Helper:
            return MetaInfo().helper->Construct(destination, source);
        default:
            return;
    }
}

void SerObjDescriptor::CopyRange(const void* first, const void* last, void* destination) const {
    const size_t bytes = RunLength(*this, first, last);
    if (bytes == 0) {
        return;
    }
    if (IsTriviallyCopyable()) {
        std::memcpy(destination, first, bytes);
        return;
    }
    // RunLength has shown that size is nonzero and divides a non-empty run exactly.
    const size_t count = bytes / size;
    size_t built = 0;
    try {
        for (; built < count; ++built) {
            CopyObject(Bytes(destination) + built * size, Bytes(first) + built * size);
        }
    } catch (...) {
        // Undoes the finished elements from the last to the first; built does not yet count the
        // one that threw. The destination is raw memory again for the caller.
        if (!IsTriviallyDestructible()) {
            while (built > 0) {
                --built;
                DestroyObject(Bytes(destination) + built * size);
            }
        }
        throw;
    }
}

void SerObjDescriptor::DestroyObject(void* object) const noexcept {
    switch (Op()) {
        case SerOp::Sub: {
            const SerObjDescriptor sub = ResolveSub(*this);
            if (!sub.IsTriviallyDestructible()) {
                sub.DestroyObject(object);
            }
            return;
        }
        case SerOp::Kind:
            return DestroyKind(*this, object);
        case SerOp::FixedArray: {
            const SerObjDescriptor element = Element();
            if (!element.IsTriviallyDestructible()) {
                element.DestroyRange(object, Bytes(object) + size);
            }
            return;
        }
        case SerOp::Fields:
        case SerOp::TwoFieldLists: {
            SerObjFieldCursor fields = Fields();
            SerObjField field;
            // Destroys in list order with a single pass, whereas the rollback in
            // DestroyFirstFields goes backwards.
            while (fields.Next(field)) {
                if (!field.descriptor.IsTriviallyDestructible()) {
                    field.descriptor.DestroyObject(Bytes(object) + field.offset);
                }
            }
            return;
        }
        case SerOp::Interface:
            return ReleaseInterfaceAt(*this, object);
        case SerOp::Vector:
            return DestroyVector(*this, object);
        case SerOp::Optional: {
            const SerObjDescriptor value = Element();
            // Without the presence test, bytes that were never constructed would be destroyed as a
            // value.
            if (Bytes(object)[value.size] != 0 && !value.IsTriviallyDestructible()) {
                value.DestroyObject(object);
            }
            return;
        }
        case SerOp::SubInterface:
            if (Sub().Op() == SerOp::Interface) {
                ReleaseInterfaceAt(*this, object);
            }
            return;
        case SerOp::Helper:
            return MetaInfo().helper->Destroy(object);
        default:
            return;
    }
}

void SerObjDescriptor::DestroyRange(void* first, void* last) const noexcept {
    const size_t bytes = RunLength(*this, first, last);
    if (bytes == 0 || IsTriviallyDestructible()) {
        return;
    }
    // The step is nonzero because RunLength rejects a non-empty run of size 0, which would
    // otherwise loop forever.
    for (size_t offset = 0; offset < bytes; offset += size) {
        DestroyObject(Bytes(first) + offset);
    }
}

}  // namespace ozu
