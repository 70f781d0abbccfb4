/*
 * Runs the lifetime of a tagged value by switching on its code: codes that own something go
 * through their C++ type's constructor, assignment and destructor, the rest are copied as raw
 * bytes. Assignment between equal codes works on the living value, while a change of code releases
 * the old value and builds the new one in the same storage. The code tells the destructor what to
 * destroy, so it must match the storage whenever an exception can leave. Two text forms follow: a
 * strict one that throws for codes it does not handle, and a trace form that is noexcept.
 */
#include "ozu/variant/variant.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"

namespace ozu::types {

// Since the code is not reset, the caller must set it or rebuild the value next: a second Release
// under the same code would destroy the same string twice. A new owning code needs a case here, in
// CopyFrom, in MoveFrom and in both assignments.
void variant_t::Release() noexcept {
    switch (m_type) {
        case VariantType::Object:
            ReleaseInterface(As<IObject*>());
            break;
        case VariantType::String8:
            As<string8_t>().~string8_t();
            break;
        case VariantType::String16:
            As<string16_t>().~string16_t();
            break;
        case VariantType::Struct:
            As<any_struct_t>().~any_struct_t();
            break;
        case VariantType::Blob:
            As<blob_t>().~blob_t();
            break;
        default:
            break;
    }
}

// Takes the full storage whatever the code, so no size per code is needed. memcpy requires buffers
// that do not overlap, which the self-assignment tests in both operators ensure.
void variant_t::CopyBytes(const variant_t& other) noexcept {
    std::memcpy(m_storage, other.m_storage, sizeof(m_storage));
}

// The code becomes empty first and other's code last. If a string or blob copy throws in between,
// the destructor finds an empty variant and does not destroy a value that was already released or
// not yet built.
void variant_t::CopyFrom(const variant_t& other) {
    SetEmpty();
    switch (other.m_type) {
        case VariantType::Object:
            ::new (static_cast<void*>(m_storage)) IObject*(other.As<IObject*>());
            // An Object variant may hold null, which has no count to raise.
            if (As<IObject*>() != nullptr) {
                As<IObject*>()->AddRef();
            }
            break;
        case VariantType::String8:
            ::new (static_cast<void*>(m_storage)) string8_t(other.As<string8_t>());
            break;
        case VariantType::String16:
            ::new (static_cast<void*>(m_storage)) string16_t(other.As<string16_t>());
            break;
        case VariantType::Struct:
            ::new (static_cast<void*>(m_storage)) any_struct_t(other.As<any_struct_t>());
            break;
        case VariantType::Blob:
            ::new (static_cast<void*>(m_storage)) blob_t(other.As<blob_t>());
            break;
        default:
            CopyBytes(other);
            break;
    }
    m_type = other.m_type;
}

// Needs no empty state in between as CopyFrom does, because nothing may throw here. The source
// keeps its code over a moved-from value, which its own destructor still destroys.
void variant_t::MoveFrom(variant_t& other) noexcept {
    switch (other.m_type) {
        // The pointer changes hands without touching the count; the null left behind keeps the
        // source from releasing it later.
        case VariantType::Object:
            ::new (static_cast<void*>(m_storage)) IObject*(std::exchange(other.As<IObject*>(), nullptr));
            break;
        case VariantType::String8:
            ::new (static_cast<void*>(m_storage)) string8_t(std::move(other.As<string8_t>()));
            break;
        case VariantType::String16:
            ::new (static_cast<void*>(m_storage)) string16_t(std::move(other.As<string16_t>()));
            break;
        case VariantType::Struct:
            ::new (static_cast<void*>(m_storage)) any_struct_t(std::move(other.As<any_struct_t>()));
            break;
        case VariantType::Blob:
            ::new (static_cast<void*>(m_storage)) blob_t(std::move(other.As<blob_t>()));
            break;
        default:
            CopyBytes(other);
            break;
    }
    m_type = other.m_type;
}

variant_t::variant_t(const variant_t& other) {
    CopyFrom(other);
}

variant_t& variant_t::operator=(const variant_t& other) {
    if (this == &other) {
        return *this;
    }
    // Under different codes the storage holds an object of another type, so a plain assignment
    // would run on the wrong one. If CopyFrom throws here, the old value is gone and the variant
    // is empty.
    if (m_type != other.m_type) {
        Release();
        CopyFrom(other);
        return *this;
    }
    switch (m_type) {
        case VariantType::Object: {
            // The new reference is taken before the old one goes.
            IObject* incoming = other.As<IObject*>();
            if (incoming != nullptr) {
                incoming->AddRef();
            }
            // The new pointer is stored before the release runs, so code called by that release
            // already finds the new value here.
            ReleaseInterface(std::exchange(As<IObject*>(), incoming));
            break;
        }
        case VariantType::String8:
            As<string8_t>() = other.As<string8_t>();
            break;
        case VariantType::String16:
            As<string16_t>() = other.As<string16_t>();
            break;
        case VariantType::Struct:
            As<any_struct_t>() = other.As<any_struct_t>();
            break;
        case VariantType::Blob:
            As<blob_t>() = other.As<blob_t>();
            break;
        default:
            CopyBytes(other);
            break;
    }
    return *this;
}

// The move constructor enters here with a new, empty variant. A String8 source then takes the
// branch for different codes, where Release has nothing to free and MoveFrom builds the string.
variant_t& variant_t::operator=(variant_t&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    if (m_type != other.m_type) {
        Release();
        MoveFrom(other);
        return *this;
    }
    switch (m_type) {
        case VariantType::Object:
            // The inner exchange empties the source, the outer one stores its pointer and yields
            // the old one. With A here and B in other, this variant ends with B, other with null,
            // and A loses one reference.
            ReleaseInterface(std::exchange(As<IObject*>(), std::exchange(other.As<IObject*>(), nullptr)));
            break;
        case VariantType::String8:
            As<string8_t>() = std::move(other.As<string8_t>());
            break;
        case VariantType::String16:
            As<string16_t>() = std::move(other.As<string16_t>());
            break;
        case VariantType::Struct:
            As<any_struct_t>() = std::move(other.As<any_struct_t>());
            break;
        case VariantType::Blob:
            // The source ends up with this variant's former, emptied storage.
            As<blob_t>().clear();
            As<blob_t>().swap(other.As<blob_t>());
            break;
        default:
            CopyBytes(other);
            break;
    }
    return *this;
}

namespace {

// The longest 64-bit decimal, -9223372036854775808, has 20 characters, so 32 bytes hold any
// integer passed here with its closing zero, and the returned length matches what was written.
template <class T>
std::string Printed(const char* format, T value) {
    char text[32];
    const int length = std::snprintf(text, sizeof(text), format, value);
    return std::string(text, static_cast<size_t>(length));
}

// The text cut at its first zero, each byte that does not start a character of the current locale
// replaced by "?".
std::string ValidatedNarrowText(const string8_t& value) {
    std::string text(value.c_str());
    size_t position = 0;
    while (position < text.size()) {
        // A new state for each step: after an invalid or incomplete sequence, a kept one would
        // affect how the next byte is read.
        std::mbstate_t state{};
        const size_t rest = text.size() - position;
        const size_t used = std::mbrtowc(nullptr, text.data() + position, rest, &state);
        // Invalid (-1) and incomplete (-2) sequences cost one byte each, and the scan resumes at
        // the next. In a UTF-8 locale the bytes 61 FF 62 become "a?b", and a lone lead byte C3 at
        // the end becomes "?".
        if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used > rest) {
            text[position] = '?';
            ++position;
        } else {
            position += used;
        }
    }
    return text;
}

}  // namespace

std::string VariantToString(const variant_t& value) {
    switch (value.m_type) {
        case VariantType::Bool:
            // Any byte but 0 is true, also one that a bool could not hold.
            return value.m_storage[0] != 0 ? "Yes" : "No";
        case VariantType::Int32:
            return Printed("%d", value.As<int32_t>());
        case VariantType::Int64:
            // int64_t is long on some platforms and long long on others; the cast makes the
            // argument match the format.
            return Printed("%ld", static_cast<long>(value.As<int64_t>()));
        case VariantType::UInt32:
            return Printed("%u", value.As<uint32_t>());
        case VariantType::UInt64:
            return Printed("%lu", static_cast<unsigned long>(value.As<uint64_t>()));
        case VariantType::DateTime: {
            tm local{};
            datetime::ToLocalBrokenDownTime(value.As<int64_t>(), &local);
            return datetime::FormatTime(&local, "%Y-%m-%d %H:%M:%S");
        }
        case VariantType::String8:
            return ValidatedNarrowText(value.As<string8_t>());
        case VariantType::String16:
            return text::Utf16ToMultibyte(value.As<string16_t>());
        // Empty, Null, Double and the object, blob, structure and pointer codes end here among
        // others, so a caller with arbitrary variants must expect the throw.
        default:
            throw std::invalid_argument("Unknown type in VariantToString");
    }
}

}  // namespace ozu::types

namespace ozu::detail {

namespace {

using types::VariantType;

TraceStream& WriteBytes(TraceStream& stream, const unsigned char* first, const unsigned char* last) noexcept {
    return stream.WriteHexBytes(types::const_blob_range_t(first, last), "", false, "{empty}");
}

// The value of the given code at `value` (a value held, or the pointee of a pointer code).
TraceStream& WriteValue(TraceStream& stream, uint32_t code, const void* value) noexcept {
    switch (code) {
        case VariantType::Empty:
            return stream << "{empty}";
        case VariantType::Null:
            return stream << "{null}";
        case VariantType::Bool:
        case VariantType::UInt8:
            return stream << *static_cast<const unsigned char*>(value);
        case VariantType::Int8:
            return stream << *static_cast<const signed char*>(value);
        case VariantType::Int16:
            return stream << *static_cast<const int16_t*>(value);
        case VariantType::Int32:
            return stream << *static_cast<const int32_t*>(value);
        case VariantType::Int64:
            return stream << *static_cast<const int64_t*>(value);
        case VariantType::UInt16:
            return stream << *static_cast<const uint16_t*>(value);
        case VariantType::UInt32:
            return stream << *static_cast<const uint32_t*>(value);
        // A time is written as its raw number read unsigned, not as the calendar text
        // VariantToString gives.
        case VariantType::UInt64:
        case VariantType::DateTime:
            return stream << *static_cast<const uint64_t*>(value);
        case VariantType::Double:
            return stream << *static_cast<const double*>(value);
        case VariantType::Object:
            // The argument points at the slot that holds the interface pointer; the address is
            // written and the object itself is not touched.
            return stream << static_cast<const void*>(*static_cast<IObject* const*>(value));
        case VariantType::String8:
            return stream << *static_cast<const types::string8_t*>(value);
        case VariantType::String16:
            return stream << *static_cast<const types::string16_t*>(value);
        case VariantType::ByteRange: {
            const auto& range = *static_cast<const types::range_t<const unsigned char*>*>(value);
            return WriteBytes(stream, range.begin(), range.end());
        }
        case VariantType::Blob: {
            const auto& blob = *static_cast<const types::blob_t*>(value);
            return WriteBytes(stream, blob.begin(), blob.end());
        }
        case VariantType::Struct:
            return stream << "{serializable structure}";
        // A code without a case adds no text to the stream.
        default:
            return stream;
    }
}

}  // namespace

TraceStream& operator<<(TraceStream& stream, const types::variant_t& value) noexcept {
    const uint32_t code = value.m_type;
    // Pointer codes run from 0x4000 to 0x4011, with 0x5007 added for blobs. A code such as 0x4012
    // fits neither, goes to WriteValue as it is and writes nothing.
    const bool pointer =
        (code >= VariantType::Pointer && code <= VariantType::Pointer + VariantType::Struct) ||
        code == VariantType::BlobPointer;
    if (!pointer) {
        return WriteValue(stream, code, value.m_storage);
    }
    // Subtracting the base gives the pointee's code: 0x4005 becomes 5 (Int32) and 0x5007 becomes
    // 0x1007 (Blob).
    const uint32_t pointee = code - VariantType::Pointer;
    // Empty, null and structures are written by their code alone, without reading the pointee.
    if (pointee == VariantType::Empty || pointee == VariantType::Null || pointee == VariantType::Struct) {
        return WriteValue(stream, pointee, nullptr);
    }
    // The storage holds an address here, not the value; a null address is written like the Null
    // code.
    const void* target = value.As<const void*>();
    if (target == nullptr) {
        return stream << "{null}";
    }
    return WriteValue(stream, pointee, target);
}

}  // namespace ozu::detail
