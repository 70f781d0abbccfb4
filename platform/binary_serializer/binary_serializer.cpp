/*
 * Writes a structure described by its meta information as a flat run of bytes, and reads such
 * bytes back into a structure of the same type. A call first checks that the description can
 * travel, then walks it recursively: Encode feeds a Writer, which stores or just counts, and
 * Decode draws from a Reader and fills live objects in place. The bytes hold no field names, so
 * both walks must visit the fields in the same order. A change to how one form is carried has to
 * be made in Carries, Encode, Decode, ConstructDefault and MinimumBytes together.
 */
#include "platform/binary_serializer/binary_serializer.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/meta/descriptor.h"
#include "ozu/streams/byte_reader.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "ozu/util/rtl_impl/ser_vector_body.h"

namespace platform {
namespace {

using ozu::SerKind;
using ozu::SerObjDescriptor;
using ozu::SerObjMetaInfo;
using ozu::SerOp;

// Numbers, counts and ids are copied straight from memory: a count of 5 is written as 05 00 00 00.
static_assert(std::endian::native == std::endian::little, "the format stores values in the machine's order");

using VectorRecord = ozu::SerVectorRecord;

// Failures of the bytes being read.
constexpr result_t kBadLength = ozu::eInvalidSize;     // cut short, a count beyond the data, bytes left over
constexpr result_t kBadValue = ozu::eInvalidArgument;  // a flag byte other than 0 or 1
constexpr result_t kBadVersion = ozu::eInvalidVersion;
// The id in the bytes is not that of the structure the caller wants filled.
constexpr result_t kOtherType = ozu::eInvalidType;
// What a thread's encoding buffer keeps between two structures.
constexpr size_t kKeptEncodingBytes = 64 << 10;

// Bytes in one character of the string. Meaningful only for kinds that IsString accepts, since
// other kinds also fall to 4.
size_t UnitSize(SerKind kind) {
    return kind == SerKind::String8 ? 1 : kind == SerKind::String16 ? 2 : 4;
}

bool IsString(SerKind kind) {
    return kind == SerKind::String8 || kind == SerKind::String16 || kind == SerKind::String32;
}

// Calls f(data, size) with the units of the framework string of the given kind at value.
template <class F>
auto WithString(SerKind kind, void* value, F&& f) {
    // f receives the typed string itself, so a generic lambda can read it or resize it. The
    // default branch stands for String32, so callers test IsString first. The return type is
    // deduced, so f has to return the same type for all three strings.
    switch (kind) {
        case SerKind::String8:
            return f(*static_cast<ozu::types::string8_t*>(value));
        case SerKind::String16:
            return f(*static_cast<ozu::types::string16_t*>(value));
        default:
            return f(*static_cast<ozu::types::string32_t*>(value));
    }
}

// The field entries of a structure's meta information, each with its description.
template <class F>
result_t ForEachField(const SerObjMetaInfo& meta, F&& f) {
    if (meta.fields == nullptr) {
        // A type handled as a whole by its own helper publishes no fields to carry.
        return ozu::eNotSupported;
    }
    // The table has no count; an entry with the end marker closes it. The first entry slot of
    // extra holds the address of the field's description, and a field without one makes the whole
    // structure unsupported. The walk stops at the first failure of f and returns it.
    for (const ozu::SerObjFieldInfo* field = meta.fields; field->marker != ozu::kSerFieldTableEnd; ++field) {
        const auto* ref = reinterpret_cast<const ozu::SerObjDescriptorRef*>(field->extra[0]);
        if (ref == nullptr) {
            return ozu::eNotSupported;
        }
        OZU_RETURN_IF_FAILED(f(field->offset, SerObjDescriptor::FromRef(*ref)));
    }
    return ozu::sOk;
}

// Whether values of the description can travel: described values, interface pointers and types
// handled as a whole by their own helper cannot, so Encode, Decode and ConstructDefault never meet them.
// A held structure is looked at when its value is met, since only the value names its type.
bool Carries(const SerObjDescriptor& d);

// Uses ForEachField as a search: the first field that cannot travel ends the walk with a failure,
// which becomes false here. Nested structures come back to this function through the Helper case
// of Carries.
bool CarriesFields(const SerObjMetaInfo& meta) {
    return OZU_SUCCEEDED(ForEachField(meta, [](uint32_t, const SerObjDescriptor& field) {
        return Carries(field) ? ozu::sOk : ozu::eNotSupported;
    }));
}

bool Carries(const SerObjDescriptor& d) {
    switch (d.Op()) {
        case SerOp::Kind:
            // A held structure passes here, though its fields may not be able to travel.
            // EncodeHeld and DecodeHeld make that check once they know the type.
            return d.Kind() != SerKind::DescribedValue;
        case SerOp::Sub:
            return Carries(d.Sub());
        case SerOp::Fields:
        case SerOp::TwoFieldLists: {
            ozu::SerObjFieldCursor cursor = d.Fields();
            ozu::SerObjField field;
            while (cursor.Next(field)) {
                if (!Carries(field.descriptor)) {
                    return false;
                }
            }
            return true;
        }
        case SerOp::FixedArray:
        case SerOp::Vector:
        case SerOp::Optional:
            return Carries(d.Element());
        case SerOp::Helper:
            return CarriesFields(d.MetaInfo());
        // Reserved forms count as carried because Encode and Decode both pass over them without a
        // byte.
        case SerOp::Reserved2:
        case SerOp::Reserved10:
            return true;
        default:
            return false;
    }
}

// Appends bytes to a buffer that grows with them, or only counts them when there is no buffer.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out = nullptr) noexcept : m_out(out) {}

    // Throws std::bad_alloc.
    void Put(const void* bytes, uint64_t count) {
        // Without a buffer just the size grows, so GetSerializedSize can run the very walk that
        // Serialize runs and needs no memory for the bytes.
        if (m_out != nullptr && count != 0) {
            const auto* first = static_cast<const uint8_t*>(bytes);
            m_out->insert(m_out->end(), first, first + count);
        }
        m_size += count;
    }
    void PutU32(uint32_t value) noexcept { Put(&value, sizeof(value)); }
    uint64_t Size() const noexcept { return m_size; }

private:
    std::vector<uint8_t>* m_out;
    uint64_t m_size = 0;
};

result_t Encode(const SerObjDescriptor& d, const uint8_t* value, Writer& w);

// Field offsets count from the start of the object that meta describes, so a nested structure is
// passed by its own address and not by that of the outermost one.
result_t EncodeFields(const SerObjMetaInfo& meta, const uint8_t* object, Writer& w) {
    return ForEachField(meta, [&](uint32_t offset, const SerObjDescriptor& field) {
        return Encode(field, object + offset, w);
    });
}

// A presence byte, then the held structure's id and fields.
result_t EncodeHeld(const ozu::any_struct_t& held, Writer& w) {
    // A holder lacking either the object or its meta information is written as empty: a single 0
    // byte, with no id after it.
    const uint8_t present = held.get() != nullptr && held.meta() != nullptr ? 1 : 0;
    w.Put(&present, 1);
    if (present == 0) {
        return ozu::sOk;
    }
    // Has to come before the id is written and the fields are walked, because the check at the
    // start of the call saw only that something is held, not which type.
    if (!CarriesFields(*held.meta())) {
        return ozu::eNotSupported;
    }
    w.PutU32(held.meta()->id);
    return EncodeFields(*held.meta(), static_cast<const uint8_t*>(held.get()), w);
}

result_t EncodeCount(uint64_t count, Writer& w) {
    // Counts travel in 32 bits, so a larger one is refused; cutting it would leave the reader out
    // of step with the data behind it.
    if (count > std::numeric_limits<uint32_t>::max()) {
        return ozu::eInvalidSize;
    }
    w.PutU32(static_cast<uint32_t>(count));
    return ozu::sOk;
}

result_t EncodeRun(const SerObjDescriptor& element, const uint8_t* first, uint64_t count, Writer& w) {
    for (uint64_t i = 0; i < count; ++i) {
        OZU_RETURN_IF_FAILED(Encode(element, first + i * element.size, w));
    }
    return ozu::sOk;
}

result_t Encode(const SerObjDescriptor& d, const uint8_t* value, Writer& w) {
    switch (d.Op()) {
        case SerOp::Kind: {
            const SerKind kind = d.Kind();
            if (IsString(kind)) {
                // The cast only serves WithString, which takes a mutable pointer; the lambda takes
                // the string as const. The count is in characters and not in bytes: a String16
                // "ab" gives 02 00 00 00 and then 4 bytes.
                return WithString(kind, const_cast<uint8_t*>(value), [&](const auto& text) {
                    OZU_RETURN_IF_FAILED(EncodeCount(text.size(), w));
                    w.Put(text.data(), text.size() * UnitSize(kind));
                    return ozu::sOk;
                });
            }
            if (kind == SerKind::Bool) {
                // Brought to exactly 0 or 1, since DecodeFlag refuses other values.
                const uint8_t flag = value[0] != 0 ? 1 : 0;
                w.Put(&flag, 1);
                return ozu::sOk;
            }
            if (kind == SerKind::HeldStructure) {
                return EncodeHeld(*reinterpret_cast<const ozu::any_struct_t*>(value), w);
            }
            // The remaining kinds are plain values, copied as the d.size bytes they take in
            // memory.
            w.Put(value, d.size);
            return ozu::sOk;
        }
        case SerOp::Sub:
            return Encode(d.Sub(), value, w);
        case SerOp::Fields:
        case SerOp::TwoFieldLists: {
            ozu::SerObjFieldCursor cursor = d.Fields();
            ozu::SerObjField field;
            while (cursor.Next(field)) {
                OZU_RETURN_IF_FAILED(Encode(field.descriptor, value + field.offset, w));
            }
            return ozu::sOk;
        }
        case SerOp::FixedArray: {
            const SerObjDescriptor element = d.Element();
            // No count is written, as both sides work it out from the description: 12 bytes of
            // 4-byte elements are 3. The test for size 0 keeps the division valid.
            return element.size == 0 ? ozu::sOk : EncodeRun(element, value, d.size / element.size, w);
        }
        case SerOp::Vector: {
            const SerObjDescriptor element = d.Element();
            const auto& vector = *reinterpret_cast<const VectorRecord*>(value);
            // The record keeps its bounds as byte pointers, so 24 bytes of 8-byte elements make a
            // count of 3. Elements of no size give 0, which is also the one count DecodeVector
            // accepts for them.
            const uint64_t count = element.size == 0 ? 0 : (vector.end - vector.begin) / element.size;
            OZU_RETURN_IF_FAILED(EncodeCount(count, w));
            return EncodeRun(element, vector.begin, count, w);
        }
        case SerOp::Optional: {
            const SerObjDescriptor element = d.Element();
            // The presence flag lies right behind the value, at byte 8 for an 8-byte element. An
            // absent value is written as the flag alone, because its storage holds no live object
            // to walk.
            const uint8_t present = value[element.size] != 0 ? 1 : 0;
            w.Put(&present, 1);
            return present != 0 ? Encode(element, value, w) : ozu::sOk;
        }
        case SerOp::Helper:
            return EncodeFields(d.MetaInfo(), value, w);
        case SerOp::Reserved2:
        case SerOp::Reserved10:
            return ozu::sOk;
        default:
            return ozu::eNotSupported;
    }
}

// The bytes being read, and the services that build the held structures they name (null: none).
class Reader : public ozu::ByteReader {
public:
    Reader(const uint8_t* begin, const uint8_t* end, ozu::IServiceLocator* locator)
        : ByteReader(begin, end), m_locator(locator) {}

    ozu::IServiceLocator* Locator() const noexcept { return m_locator; }

private:
    ozu::IServiceLocator* m_locator;
};

// Builds the default value of the description in raw memory: zero bytes, with strings made empty and
// whole-handled types built by their helper. Only descriptions that Decode accepts reach it.
void ConstructDefault(const SerObjDescriptor& d, uint8_t* raw) {
    // Zeroing comes first, as it would wipe out anything constructed before it. Recursive calls
    // clear just their own part again, before they build in it.
    std::memset(raw, 0, d.size);
    switch (d.Op()) {
        case SerOp::Kind:
            if (d.Kind() == SerKind::HeldStructure) {
                ::new (raw) ozu::any_struct_t();
            } else if (IsString(d.Kind())) {
                switch (d.Kind()) {
                    case SerKind::String8:
                        ::new (raw) ozu::types::string8_t();
                        break;
                    case SerKind::String16:
                        ::new (raw) ozu::types::string16_t();
                        break;
                    default:
                        ::new (raw) ozu::types::string32_t();
                        break;
                }
            }
            return;
        case SerOp::Sub:
            return ConstructDefault(d.Sub(), raw);
        case SerOp::Fields:
        case SerOp::TwoFieldLists: {
            ozu::SerObjFieldCursor cursor = d.Fields();
            ozu::SerObjField field;
            while (cursor.Next(field)) {
                ConstructDefault(field.descriptor, raw + field.offset);
            }
            return;
        }
        case SerOp::FixedArray: {
            const SerObjDescriptor element = d.Element();
            // The size test stands in front of the division in the loop condition, so elements of
            // no size end the loop at once.
            for (uint64_t i = 0; element.size != 0 && i < d.size / element.size; ++i) {
                ConstructDefault(element, raw + i * element.size);
            }
            return;
        }
        case SerOp::Helper:
            // Replaces the zero bytes with whatever the type's own constructor sets up, so fields
            // with defaults other than zero get them.
            d.MetaInfo().helper->Construct(raw, nullptr);
            return;
        default:
            // Vectors, absent optionals and the rest are valid as zero bytes.
            return;
    }
}

// The fewest bytes one value of the description takes in the format.
uint64_t MinimumBytes(const SerObjDescriptor& d) {
    // DecodeVector hands this to TakeCount as the least size of one element, so that a count can
    // be held against the bytes left: 100 strings need at least 400, for their counts alone. The
    // figure must not exceed what Encode can really write, or valid data would be refused; 0 for
    // structures and fixed arrays keeps to that.
    switch (d.Op()) {
        case SerOp::Kind:
            return IsString(d.Kind())                                                ? sizeof(uint32_t)
                   : d.Kind() == SerKind::Bool || d.Kind() == SerKind::HeldStructure ? 1
                                                                                     : d.size;
        case SerOp::Vector:
            return sizeof(uint32_t);
        case SerOp::Optional:
            return 1;
        case SerOp::Sub:
            return MinimumBytes(d.Sub());
        default:
            return 0;
    }
}

result_t Decode(const SerObjDescriptor& d, uint8_t* value, Reader& r);

// Mirrors EncodeFields over the same table. Fields are overwritten one after another, so a failure
// leaves the earlier ones with their new values.
result_t DecodeFields(const SerObjMetaInfo& meta, uint8_t* object, Reader& r) {
    return ForEachField(meta, [&](uint32_t offset, const SerObjDescriptor& field) {
        return Decode(field, object + offset, r);
    });
}

result_t DecodeFlag(uint8_t& flag, Reader& r) {
    if (!r.Take(&flag, 1)) {
        return kBadLength;
    }
    return flag <= 1 ? ozu::sOk : kBadValue;
}

// A held structure of the type its id names, built through the reader's services; the holder changes
// only once the structure is whole. 0x80000042 without the services, 0x80000076 for an unknown id.
result_t DecodeHeld(ozu::any_struct_t& held, Reader& r) {
    uint8_t present = 0;
    OZU_RETURN_IF_FAILED(DecodeFlag(present, r));
    // An absent structure still has an effect: whatever the holder had before is dropped.
    if (present == 0) {
        held = ozu::any_struct_t();
        return ozu::sOk;
    }
    ozu::types::serid_t id = 0;
    if (!r.Take(&id, sizeof(id))) {
        return kBadLength;
    }
    // The allocator is fetched before the type is looked up, so a reader without services answers
    // eNotSupported whatever the id is.
    ozu::objptr_t<ozu::IAllocator> allocator;
    if (r.Locator() == nullptr || OZU_FAILED(ozu::GetInterface(r.Locator(), allocator.Ref()))) {
        return ozu::eNotSupported;
    }
    const SerObjMetaInfo* found = nullptr;
    try {
        found = &ozu::detail::GetSerObjDescriptor(r.Locator(), id);
    } catch (const ozu::Exception&) {
        return ozu::eMetaInfoNotFound;
    }
    const SerObjMetaInfo& meta = *found;
    // The type was picked by the id in the bytes, so the check made on the outer structure does
    // not cover it.
    if (!CarriesFields(meta)) {
        return ozu::eNotSupported;
    }
    // With no source to copy, this makes a fresh object, whose members are live before the fields
    // are decoded over them.
    void* object = meta.helper->CreateCopy(nullptr, allocator.get());
    if (object == nullptr) {
        return ozu::eOutOfMemory;
    }
    // A local holder takes the object together with its allocator before decoding begins, so a
    // failure in the fields gives up the new object and leaves held alone.
    ozu::any_struct_t built;
    built.attach(object, &meta, allocator.Detach());
    OZU_RETURN_IF_FAILED(DecodeFields(meta, static_cast<uint8_t*>(object), r));
    held = std::move(built);
    return ozu::sOk;
}

// A new vector body of count default elements decoded from the bytes; the old body goes only when the
// new one is complete.
result_t DecodeVector(const SerObjDescriptor& element, VectorRecord& vector, Reader& r) {
    uint32_t count = 0;
    if (!r.TakeCount(count, MinimumBytes(element))) {
        return kBadLength;
    }
    if (count != 0 && element.size == 0) {
        // Elements of no size carry nothing, so a vector of them is always written empty.
        return kBadLength;
    }
    // The storage for an item is raw, so it has to be constructed before Decode, which assigns to
    // strings and reads the flags of optionals.
    return ozu::RebuildVector(element, vector, count, [&](uint8_t* item, uint64_t) {
        ConstructDefault(element, item);
        return Decode(element, item, r);
    });
}

// Unlike the items of a new vector, these elements already live inside their parent, so they are
// decoded over without being constructed first.
result_t DecodeRun(const SerObjDescriptor& element, uint8_t* first, uint64_t count, Reader& r) {
    for (uint64_t i = 0; i < count; ++i) {
        OZU_RETURN_IF_FAILED(Decode(element, first + i * element.size, r));
    }
    return ozu::sOk;
}

result_t Decode(const SerObjDescriptor& d, uint8_t* value, Reader& r) {
    switch (d.Op()) {
        case SerOp::Kind: {
            const SerKind kind = d.Kind();
            if (IsString(kind)) {
                const size_t unit = UnitSize(kind);
                uint32_t length = 0;
                // The unit size lets the count be measured against the bytes left before the
                // string is resized to it, so a huge count in a short input does not lead to a
                // huge allocation.
                if (!r.TakeCount(length, unit)) {
                    return kBadLength;
                }
                return WithString(kind, value, [&](auto& text) -> result_t {
                    using Unit = std::remove_reference_t<decltype(*text.data())>;
                    text.resize(length, Unit{});
                    return r.Take(text.data(), uint64_t{length} * unit) ? ozu::sOk : kBadLength;
                });
            }
            if (kind == SerKind::Bool) {
                return DecodeFlag(value[0], r);
            }
            if (kind == SerKind::HeldStructure) {
                return DecodeHeld(*reinterpret_cast<ozu::any_struct_t*>(value), r);
            }
            return r.Take(value, d.size) ? ozu::sOk : kBadLength;
        }
        case SerOp::Sub:
            return Decode(d.Sub(), value, r);
        case SerOp::Fields:
        case SerOp::TwoFieldLists: {
            ozu::SerObjFieldCursor cursor = d.Fields();
            ozu::SerObjField field;
            while (cursor.Next(field)) {
                OZU_RETURN_IF_FAILED(Decode(field.descriptor, value + field.offset, r));
            }
            return ozu::sOk;
        }
        case SerOp::FixedArray: {
            const SerObjDescriptor element = d.Element();
            return element.size == 0 ? ozu::sOk : DecodeRun(element, value, d.size / element.size, r);
        }
        case SerOp::Vector:
            return DecodeVector(d.Element(), *reinterpret_cast<VectorRecord*>(value), r);
        case SerOp::Optional: {
            const SerObjDescriptor element = d.Element();
            uint8_t present = 0;
            OZU_RETURN_IF_FAILED(DecodeFlag(present, r));
            // The flag behind the value tells whether an object lives there now, which decides if
            // it has to be destroyed, constructed or just overwritten.
            uint8_t& held = value[element.size];
            if (present == 0) {
                // The old value is destroyed while the flag still says it is there, and the flag
                // is cleared after that. An optional that was already empty needs nothing.
                if (held != 0) {
                    element.DestroyObject(value);
                    held = 0;
                }
                return ozu::sOk;
            }
            // The flag is set once the default value stands and before its content is read. If
            // Decode then fails, the optional holds a live value that its owner can destroy as
            // usual.
            if (held == 0) {
                ConstructDefault(element, value);
                held = 1;
            }
            return Decode(element, value, r);
        }
        case SerOp::Helper:
            return DecodeFields(d.MetaInfo(), value, r);
        case SerOp::Reserved2:
        case SerOp::Reserved10:
            return ozu::sOk;
        default:
            return ozu::eNotSupported;
    }
}

bool IsUsable(const ozu::anydescrptr_t& data) {
    return data.object != nullptr && data.meta != nullptr;
}

// Checked once per call, so that the walks below meet only what they can carry.
result_t CheckCarried(const SerObjMetaInfo& meta) {
    return CarriesFields(meta) ? ozu::sOk : ozu::eNotSupported;
}

// The structure's bytes after the version byte and the structure id.
result_t EncodeStructure(const ozu::anydescrptr_t& data, Writer& w) {
    // The head takes 5 bytes: the version and a 4-byte id. A structure of a String8 "ab", a true
    // flag and an absent optional takes 5 + 6 + 1 + 1 = 13 in all.
    const uint8_t version = BinarySerializer::kFormatVersion;
    w.Put(&version, 1);
    w.PutU32(data.meta->id);
    return EncodeFields(*data.meta, static_cast<const uint8_t*>(data.object), w);
}

}  // namespace

result_t BinarySerializer::GetFormatVersion(uint8_t* version) {
    if (version == nullptr) {
        return ozu::eInvalidArgument;
    }
    *version = kFormatVersion;
    return ozu::sOk;
}

result_t BinarySerializer::GetSerializedSize(const ozu::anydescrptr_t& data, uint32_t* length,
                                             uint32_t mode) {
    if (!IsUsable(data) || length == nullptr || mode != 0) {
        return ozu::eInvalidArgument;
    }
    OZU_RETURN_IF_FAILED(CheckCarried(*data.meta));
    // A writer without a buffer, so the walk only adds up sizes. The result includes the version
    // and the id, and equals the length Serialize gives for the same unchanged data.
    Writer counter;
    OZU_RETURN_IF_FAILED(EncodeStructure(data, counter));
    if (counter.Size() > std::numeric_limits<uint32_t>::max()) {
        return ozu::eInvalidSize;
    }
    *length = static_cast<uint32_t>(counter.Size());
    return ozu::sOk;
}

result_t BinarySerializer::Serialize(const ozu::anydescrptr_t& data, ozu::IAllocator* allocator,
                                     uint8_t** bytes, uint32_t* length, uint32_t mode) {
    if (allocator == nullptr || bytes == nullptr) {
        return ozu::eInvalidArgument;
    }
    if (!IsUsable(data) || length == nullptr || mode != 0) {
        return ozu::eInvalidArgument;
    }
    OZU_RETURN_IF_FAILED(CheckCarried(*data.meta));
    // One walk over the structure, into a buffer of the thread's that a large structure does not keep.
    thread_local std::vector<uint8_t> encoded;
    // Drops the bytes of the thread's last call but keeps the memory. The buffer is shared by all
    // calls on the thread, so nothing called before the copy below may start another Serialize
    // there.
    encoded.clear();
    result_t result = ozu::sOk;
    try {
        Writer writer(&encoded);
        result = EncodeStructure(data, writer);
    } catch (const std::bad_alloc&) {
        result = ozu::eOutOfMemory;
    }
    // The length goes out in 32 bits, so larger results are refused before memory is asked for.
    if (OZU_SUCCEEDED(result) && encoded.size() > std::numeric_limits<uint32_t>::max()) {
        result = ozu::eInvalidSize;
    }
    uint8_t* out = nullptr;
    if (OZU_SUCCEEDED(result)) {
        // Allocated only after the walk has succeeded, so the size is exact and no failure path
        // has a block to give back. The caller's bytes and length are set on success alone.
        out = static_cast<uint8_t*>(allocator->Alloc(encoded.size()));
        result = out != nullptr ? ozu::sOk : ozu::eOutOfMemory;
    }
    if (OZU_SUCCEEDED(result)) {
        std::memcpy(out, encoded.data(), encoded.size());
        *bytes = out;
        *length = static_cast<uint32_t>(encoded.size());
    }
    // Runs after failures too. clear() would keep the capacity, so the swap with an empty vector
    // is what frees it; a buffer of up to 65536 bytes stays for the next call.
    if (encoded.capacity() > kKeptEncodingBytes) {
        std::vector<uint8_t>().swap(encoded);
    }
    return result;
}

result_t BinarySerializer::Deserialize(const ozu::types::const_blob_range_t& bytes,
                                       const ozu::anydescrptr_t& data, uint32_t* consumed, uint32_t mode) {
    if (!IsUsable(data) || mode != 0) {
        return ozu::eInvalidArgument;
    }
    // Made before a byte is read, so a type that cannot travel leaves the caller's object
    // untouched.
    OZU_RETURN_IF_FAILED(CheckCarried(*data.meta));
    try {
        Reader reader(bytes.begin(), bytes.end(), m_locator);
        uint8_t version = 0;
        uint32_t id = 0;
        if (!reader.Take(&version, 1)) {
            return kBadLength;
        }
        // Tested ahead of the id, because the version decides how everything behind it is laid
        // out.
        if (version != kFormatVersion) {
            return kBadVersion;
        }
        if (!reader.Take(&id, sizeof(id))) {
            return kBadLength;
        }
        // The fields carry no types of their own, so reading them by another structure's table
        // would give wrong values or lengths.
        if (id != data.meta->id) {
            return kOtherType;
        }
        // Decodes straight into the caller's object. A failure from here on, bytes left over
        // included, can leave it partly changed, so callers should not use its content then.
        OZU_RETURN_IF_FAILED(DecodeFields(*data.meta, static_cast<uint8_t*>(data.object), reader));
        if (reader.Left() != 0) {
            return kBadLength;
        }
        // Nothing is left over at this point, so the amount consumed is the size of the whole
        // input. It is written on success only, and a caller that does not need it passes null.
        if (consumed != nullptr) {
            *consumed = static_cast<uint32_t>(bytes.size());
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Gives no services. Held structures can still be written, as EncodeHeld takes the meta
// information from the holder, but reading one that is present needs the locator of the function
// below.
result_t CreateBinarySerializer(ozu::IBinarySerializer** out) {
    return CreateBinarySerializerOver(nullptr, out);
}

result_t CreateBinarySerializerOver(ozu::IServiceLocator* locator, ozu::IBinarySerializer** out) {
    return ozu::CreateInstanceAs<BinarySerializer>(locator, out);
}

}  // namespace platform
