#pragma once
// The argument codec: one encoder and one decoder driven by the C++ type of a value. Scalars, framework
// strings, vectors, optionals and variants are written here; structures named in WireFields member by
// member; structures described with ozu::meta fields, and described structures held in any_struct_t,
// through the binary serializer's walk of their descriptions; interface pointers as object handles of
// the connection (CodecContext); a read-only byte range as its bytes, read back as a range into the
// frame it came in, so only into a call (never out of it). Byte layouts are in doc/transport.md.
//
// Decoding trusts nothing: every count is checked against the bytes left before anything is allocated,
// and a failure leaves the target a valid value. Encoder and Decoder belong to one thread.

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ozu/containers/allocator.h"
#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/rtl/object.h"
#include "ozu/streams/binary_serializer.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "ozu/variant/variant.h"
#include "qel_common/transport/remote_declaration.h"
#include "qel_common/transport/wire.h"

namespace ozu::remoting {

// What values need of the connection they travel on.
class CodecContext {
public:
    // Writes the handle of object seen as interface iid (null writes the null handle).
    virtual result_t PutObject(ByteWriter& out, ozu::IObject* object, ozu::iid_t iid) = 0;
    // Reads a handle of interface iid: *out gets the object (a stub of the peer's, or one of this side's)
    // with one reference, or null.
    virtual result_t TakeObject(ByteReader& in, ozu::iid_t iid, ozu::IObject** out) = 0;
    virtual ozu::IBinarySerializer* Serializer() = 0;
    virtual ozu::IMetaInfoLookup* MetaInfo() = 0;
    virtual ozu::IAllocator* Allocator() = 0;

protected:
    ~CodecContext() = default;
};

struct Encoder {
    ByteWriter& out;
    CodecContext& context;
};

struct Decoder {
    ByteReader& in;
    CodecContext& context;
    uint32_t depth = 0;  // values being decoded inside one another
};

// Values inside values a decoder accepts: records may contain themselves (a message with messages as
// parameters), and the bytes must not take the decoder deeper than this.
inline constexpr uint32_t kMaxValueNesting = 32;

// A decode failure of the bytes themselves.
inline constexpr result_t kBadBytes = ozu::eInvalidSize;

template <class T>
struct IsString : std::false_type {};
template <class C>
struct IsString<ozu::types::basic_string_t<C>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<ozu::types::vector_t<E>> : std::true_type {};

// A range of bytes that travels into a call; the callee's range points into the call's frame.
template <class T>
inline constexpr bool kIsByteRange = std::is_same_v<T, ozu::types::const_blob_range_t>;

template <class T>
struct IsArray : std::false_type {};
template <class E, size_t N>
struct IsArray<std::array<E, N>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class E>
struct IsOptional<ozu::optional_t<E>> : std::true_type {};

template <class T>
struct IsObjptr : std::false_type {};
template <class I>
struct IsObjptr<ozu::objptr_t<I>> : std::true_type {};

template <class T>
concept HasWireFields = requires {
    ozu::remoting::WireFields<T>::kFields;
};

template <class T>
concept ThroughSerializer = ozu::meta::FieldDescribed<T> && !HasWireFields<T>;

template <class T>
inline constexpr bool kAlwaysFalse = false;

// Values whose bytes are their encoding, so that runs of them are copied at once.
template <class T>
inline constexpr bool kPlainBytes = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool>;

// The fewest bytes one value of T takes, which bounds the counts a decoder accepts.
template <class T>
constexpr size_t MinSize() {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        return std::is_same_v<T, bool> ? 1 : sizeof(T);
    } else if constexpr (IsString<T>::value || IsVector<T>::value || kIsByteRange<T> ||
                         ThroughSerializer<T> || std::is_same_v<T, ozu::types::variant_t>) {
        return sizeof(uint32_t);
    } else if constexpr (IsArray<T>::value) {
        return std::tuple_size_v<T> * MinSize<typename T::value_type>();
    } else if constexpr (IsOptional<T>::value || std::is_same_v<T, ozu::any_struct_t> || IsObjptr<T>::value) {
        return 1;
    } else if constexpr (HasWireFields<T>) {
        return std::apply(
            [](auto... member) {
                return (size_t{0} + ... +
                        MinSize<std::remove_cvref_t<decltype(std::declval<T&>().*member)>>());
            },
            ozu::remoting::WireFields<T>::kFields);
    } else {
        static_assert(kAlwaysFalse<T>, "a type the transport cannot carry");
        return 0;
    }
}

template <class T>
result_t Put(Encoder& e, const T& value);
template <class T>
result_t Take(Decoder& d, T& value);

namespace detail {

// f(member pointer) for each member named in WireFields<T>, in order, until one fails.
template <class T, class F>
result_t ForEachMember(F&& f) {
    return std::apply(
        [&](auto... member) {
            result_t result = ozu::sOk;
            (void)((OZU_SUCCEEDED(result = f(member))) && ...);
            return result;
        },
        ozu::remoting::WireFields<T>::kFields);
}

inline result_t PutCount(Encoder& e, size_t count) {
    if (count > kMaxFrameLength) {
        return ozu::eInvalidSize;
    }
    e.out.PutValue(static_cast<uint32_t>(count));
    return ozu::sOk;
}

// A count of items of at least minimum bytes each, which the bytes left must be able to hold.
inline bool TakeCount(Decoder& d, uint32_t& count, size_t minimum) {
    return d.in.TakeValue(count) && count <= d.in.Left() / (minimum == 0 ? 1 : minimum);
}

// The serializer's bytes of a described structure, after their length.
inline result_t PutSerialized(Encoder& e, const ozu::anydescrptr_t& data) {
    ozu::IBinarySerializer* serializer = e.context.Serializer();
    ozu::IAllocator* allocator = e.context.Allocator();
    if (serializer == nullptr || allocator == nullptr) {
        return ozu::eNotSupported;
    }
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    OZU_RETURN_IF_FAILED(serializer->Serialize(data, allocator, &bytes, &length, 0));
    const result_t result = PutCount(e, length);
    if (OZU_SUCCEEDED(result)) {
        e.out.Put(bytes, length);
    }
    allocator->Free(bytes);
    return result;
}

// A length and that many bytes, seen where they lie in the frame.
inline result_t TakeBytes(Decoder& d, ozu::types::const_blob_range_t& bytes) {
    uint32_t length = 0;
    if (!TakeCount(d, length, 1)) {
        return kBadBytes;
    }
    const uint8_t* at = d.in.Skip(length);
    bytes = ozu::types::const_blob_range_t(at, at + length);
    return ozu::sOk;
}

inline result_t Deserialize(Decoder& d, ozu::types::const_blob_range_t bytes,
                            const ozu::anydescrptr_t& data) {
    ozu::IBinarySerializer* serializer = d.context.Serializer();
    if (serializer == nullptr) {
        return ozu::eNotSupported;
    }
    return serializer->Deserialize(bytes, data, nullptr, 0);
}

result_t PutAnyStruct(Encoder& e, const ozu::any_struct_t& value);
result_t TakeAnyStruct(Decoder& d, ozu::any_struct_t& value);
result_t PutVariant(Encoder& e, const ozu::types::variant_t& value);
result_t TakeVariant(Decoder& d, ozu::types::variant_t& value);

}  // namespace detail

template <class T>
result_t Put(Encoder& e, const T& value) {
    using namespace detail;
    if constexpr (std::is_same_v<T, bool>) {
        e.out.PutValue(static_cast<uint8_t>(value ? 1 : 0));
        return ozu::sOk;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        e.out.PutValue(value);
        return ozu::sOk;
    } else if constexpr (IsString<T>::value) {
        OZU_RETURN_IF_FAILED(PutCount(e, value.size()));
        e.out.Put(value.data(), value.size() * sizeof(*value.data()));
        return ozu::sOk;
    } else if constexpr (IsVector<T>::value) {
        OZU_RETURN_IF_FAILED(PutCount(e, value.size()));
        if constexpr (kPlainBytes<typename T::value_type>) {
            e.out.Put(value.data(), value.size() * sizeof(typename T::value_type));
            return ozu::sOk;
        }
        for (const auto& item : value) {
            OZU_RETURN_IF_FAILED(Put(e, item));
        }
        return ozu::sOk;
    } else if constexpr (kIsByteRange<T>) {
        OZU_RETURN_IF_FAILED(PutCount(e, value.size()));
        e.out.Put(value.data(), value.size());
        return ozu::sOk;
    } else if constexpr (IsArray<T>::value) {
        if constexpr (kPlainBytes<typename T::value_type>) {
            e.out.Put(value.data(), sizeof(value));
            return ozu::sOk;
        }
        for (const auto& item : value) {
            OZU_RETURN_IF_FAILED(Put(e, item));
        }
        return ozu::sOk;
    } else if constexpr (IsOptional<T>::value) {
        OZU_RETURN_IF_FAILED(Put(e, value.has_value()));
        return value.has_value() ? Put(e, *value) : ozu::sOk;
    } else if constexpr (std::is_same_v<T, ozu::types::variant_t>) {
        return PutVariant(e, value);
    } else if constexpr (std::is_same_v<T, ozu::any_struct_t>) {
        return PutAnyStruct(e, value);
    } else if constexpr (IsObjptr<T>::value) {
        using I = typename T::element_type;
        return e.context.PutObject(e.out, value.get(), ozu::IidOf<I>());
    } else if constexpr (HasWireFields<T>) {
        return ForEachMember<T>([&](auto member) { return Put(e, value.*member); });
    } else if constexpr (ThroughSerializer<T>) {
        return PutSerialized(e, ozu::anydescrptr_t{const_cast<T*>(&value), &ozu::meta::MetaInfoOf<T>()});
    } else {
        static_assert(kAlwaysFalse<T>, "a type the transport cannot carry");
    }
}

namespace detail {

template <class T>
result_t TakeValue(Decoder& d, T& value);

}  // namespace detail

// Reads one value of T; containers and records count against kMaxValueNesting.
template <class T>
result_t Take(Decoder& d, T& value) {
    if constexpr (IsVector<T>::value || IsOptional<T>::value || HasWireFields<T>) {
        if (d.depth >= kMaxValueNesting) {
            return kBadBytes;
        }
        ++d.depth;
        const result_t result = detail::TakeValue(d, value);
        --d.depth;
        return result;
    } else {
        return detail::TakeValue(d, value);
    }
}

template <class T>
result_t detail::TakeValue(Decoder& d, T& value) {
    using namespace detail;
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t flag = 0;
        if (!d.in.TakeValue(flag) || flag > 1) {
            return kBadBytes;
        }
        value = flag != 0;
        return ozu::sOk;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        return d.in.TakeValue(value) ? ozu::sOk : kBadBytes;
    } else if constexpr (IsString<T>::value) {
        using Unit = std::remove_cvref_t<decltype(*value.data())>;
        uint32_t count = 0;
        if (!TakeCount(d, count, sizeof(Unit))) {
            return kBadBytes;
        }
        value.resize(count, Unit{});
        d.in.Take(value.data(), count * sizeof(Unit));
        return ozu::sOk;
    } else if constexpr (IsVector<T>::value) {
        using Item = typename T::value_type;
        uint32_t count = 0;
        if (!TakeCount(d, count, MinSize<Item>())) {
            return kBadBytes;
        }
        T items;
        if constexpr (kPlainBytes<Item>) {
            items.resize(count);
            d.in.Take(items.data(), count * sizeof(Item));
            value = std::move(items);
            return ozu::sOk;
        }
        items.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            OZU_RETURN_IF_FAILED(Take(d, items.emplace_back()));
        }
        value = std::move(items);
        return ozu::sOk;
    } else if constexpr (kIsByteRange<T>) {
        return TakeBytes(d, value);
    } else if constexpr (IsArray<T>::value) {
        if constexpr (kPlainBytes<typename T::value_type>) {
            return d.in.Take(value.data(), sizeof(value)) ? ozu::sOk : kBadBytes;
        }
        for (auto& item : value) {
            OZU_RETURN_IF_FAILED(Take(d, item));
        }
        return ozu::sOk;
    } else if constexpr (IsOptional<T>::value) {
        bool present = false;
        OZU_RETURN_IF_FAILED(Take(d, present));
        if (!present) {
            value.reset();
            return ozu::sOk;
        }
        if (!value.has_value()) {
            value.emplace();
        }
        return Take(d, *value);
    } else if constexpr (std::is_same_v<T, ozu::types::variant_t>) {
        return TakeVariant(d, value);
    } else if constexpr (std::is_same_v<T, ozu::any_struct_t>) {
        return TakeAnyStruct(d, value);
    } else if constexpr (IsObjptr<T>::value) {
        using I = typename T::element_type;
        ozu::IObject* object = nullptr;
        OZU_RETURN_IF_FAILED(d.context.TakeObject(d.in, ozu::IidOf<I>(), &object));
        value = T(static_cast<I*>(object), false);
        return ozu::sOk;
    } else if constexpr (HasWireFields<T>) {
        return ForEachMember<T>([&](auto member) { return Take(d, value.*member); });
    } else if constexpr (ThroughSerializer<T>) {
        ozu::types::const_blob_range_t bytes;
        OZU_RETURN_IF_FAILED(TakeBytes(d, bytes));
        return Deserialize(d, bytes, ozu::anydescrptr_t{&value, &ozu::meta::MetaInfoOf<T>()});
    } else {
        static_assert(kAlwaysFalse<T>, "a type the transport cannot carry");
    }
}

}  // namespace ozu::remoting
