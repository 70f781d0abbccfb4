#pragma once

// variant_t: the framework's tagged value, a 32-bit type code and storage for exactly one value of the
// type the code names. It owns what its alternative owns (an interface reference, a string, a described
// structure, a byte vector) and gives it back through the allocator the value carries. No lock:
// concurrent reads are safe, a writer needs exclusive access.

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "ozu/containers/range.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"

namespace ozu::types {
class variant_t;
}

namespace ozu::detail {
class TraceStream;
TraceStream& operator<<(TraceStream& stream, const types::variant_t& value) noexcept;
}  // namespace ozu::detail

namespace ozu::types {

// The type codes. kPointer + c is a pointer to a value of code c (c from 0 to 17), kBlobPointer a
// pointer to a blob; the pointee is neither owned nor copied.
struct VariantType {
    enum : uint32_t {
        Empty = 0,
        Null = 1,
        Bool = 2,
        Int8 = 3,
        Int16 = 4,
        Int32 = 5,
        Int64 = 6,
        UInt8 = 7,
        UInt16 = 8,
        UInt32 = 9,
        UInt64 = 10,
        Double = 11,
        DateTime = 12,
        Object = 13,
        String8 = 14,
        String16 = 15,
        ByteRange = 16,
        Struct = 17,
        Blob = 0x1007,
        Pointer = 0x4000,
        BlobPointer = 0x5007,
    };
};

// The C++ type held under each code.
template <uint32_t Code, class = void>
struct variant_value {
    using type = const void*;  // the pointer codes
};
template <>
struct variant_value<VariantType::Bool> {
    using type = bool;
};
template <>
struct variant_value<VariantType::Int8> {
    using type = int8_t;
};
template <>
struct variant_value<VariantType::Int16> {
    using type = int16_t;
};
template <>
struct variant_value<VariantType::Int32> {
    using type = int32_t;
};
template <>
struct variant_value<VariantType::Int64> {
    using type = int64_t;
};
template <>
struct variant_value<VariantType::UInt8> {
    using type = uint8_t;
};
template <>
struct variant_value<VariantType::UInt16> {
    using type = uint16_t;
};
template <>
struct variant_value<VariantType::UInt32> {
    using type = uint32_t;
};
template <>
struct variant_value<VariantType::UInt64> {
    using type = uint64_t;
};
template <>
struct variant_value<VariantType::Double> {
    using type = double;
};
template <>
struct variant_value<VariantType::DateTime> {
    using type = int64_t;  // ozu::datetime_t
};
template <>
struct variant_value<VariantType::Object> {
    using type = IObject*;
};
template <>
struct variant_value<VariantType::String8> {
    using type = string8_t;
};
template <>
struct variant_value<VariantType::String16> {
    using type = string16_t;
};
template <>
struct variant_value<VariantType::ByteRange> {
    using type = range_t<const unsigned char*>;
};
template <>
struct variant_value<VariantType::Struct> {
    using type = any_struct_t;
};
template <>
struct variant_value<VariantType::Blob> {
    using type = blob_t;
};

template <uint32_t Code>
using variant_value_t = typename variant_value<Code>::type;

class variant_t {
public:
    variant_t() noexcept = default;
    ~variant_t() { Release(); }
    variant_t(const variant_t& other);
    // The source keeps its code; what it owned is now this variant's.
    variant_t(variant_t&& other) noexcept { *this = std::move(other); }
    variant_t& operator=(const variant_t& other);
    variant_t& operator=(variant_t&& other) noexcept;

    // A variant of the given code built from args (the scalar, pointer or value of that code). An
    // interface pointer is taken with a new reference.
    template <uint32_t Code, class... Args>
    static variant_t Make(Args&&... args) {
        variant_t v;
        v.Emplace<Code>(std::forward<Args>(args)...);
        return v;
    }

    // Releases the current value, then builds one of the given code; when building throws, the
    // variant is left empty.
    template <uint32_t Code, class... Args>
    void Emplace(Args&&... args) {
        Release();
        m_type = VariantType::Empty;
        using T = variant_value_t<Code>;
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
        if constexpr (Code == VariantType::Object) {
            if (As<IObject*>() != nullptr) {
                As<IObject*>()->AddRef();
            }
        }
        m_type = Code;
    }

    // Releases the current value and sets code 0.
    void Clear() noexcept {
        Release();
        SetEmpty();
    }

    uint32_t Type() const noexcept { return m_type; }

    // The value under the given code. REQUIRES: Type() == Code.
    template <uint32_t Code>
    variant_value_t<Code>& Get() noexcept {
        return As<variant_value_t<Code>>();
    }
    template <uint32_t Code>
    const variant_value_t<Code>& Get() const noexcept {
        return As<variant_value_t<Code>>();
    }
    // The value when the variant holds the given code, else null.
    template <uint32_t Code>
    const variant_value_t<Code>* GetIf() const noexcept {
        return m_type == Code ? &As<variant_value_t<Code>>() : nullptr;
    }

private:
    friend std::string VariantToString(const variant_t& value);
    friend ozu::detail::TraceStream& ozu::detail::operator<<(ozu::detail::TraceStream& stream,
                                                             const variant_t& value) noexcept;

    static constexpr size_t kStorageSize = std::max({sizeof(string8_t), sizeof(string16_t), sizeof(blob_t),
                                                     sizeof(any_struct_t), sizeof(uint64_t), sizeof(void*)});
    static constexpr size_t kStorageAlign =
        std::max({alignof(string8_t), alignof(string16_t), alignof(blob_t), alignof(any_struct_t),
                  alignof(uint64_t), alignof(double)});

    template <class T>
    T& As() noexcept {
        return *std::launder(reinterpret_cast<T*>(m_storage));
    }
    template <class T>
    const T& As() const noexcept {
        return *std::launder(reinterpret_cast<const T*>(m_storage));
    }

    // Gives back what the value owns; the code and the storage bytes stay as they are.
    void Release() noexcept;
    // Code 0 without releasing anything: for storage already released or never built.
    void SetEmpty() noexcept { m_type = VariantType::Empty; }
    // Builds this variant (released or new) as a copy of other; empty when that throws.
    void CopyFrom(const variant_t& other);
    // Builds this variant (released or new) from other's value, emptying what other owned.
    void MoveFrom(variant_t& other) noexcept;
    // Copies the storage bytes of a value that owns nothing.
    void CopyBytes(const variant_t& other) noexcept;

    uint32_t m_type = VariantType::Empty;
    alignas(kStorageAlign) unsigned char m_storage[kStorageSize] = {};
};

// The text of a value for the event store, the settings tools and the event printers. Codes other than
// Bool, Int32, Int64, UInt32, UInt64, DateTime, String8 and String16 throw std::invalid_argument
// "Unknown type in VariantToString"; a time that cannot be represented throws
// ozu::datetime::TimeSystemError.
std::string VariantToString(const variant_t& value);

}  // namespace ozu::types

namespace ozu::detail {

// The trace text of a value; numbers follow the stream's base, width and fill.
TraceStream& operator<<(TraceStream& stream, const types::variant_t& value) noexcept;

}  // namespace ozu::detail
