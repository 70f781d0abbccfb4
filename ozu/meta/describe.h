#pragma once

// Describing C++ types: one declaration of a structure gives its serialization description (walked by
// SerObjDescriptor), its meta information with the field table, and its SerObjDescriptorHelper.
//
//   struct Item { uint32_t code; ozu::types::string8_t name; };
//   template <>
//   struct ozu::meta::Described<Item> {
//       static constexpr ozu::types::serid_t kId = 0x0EFA8E30;
//       static constexpr const char* kName = "Item";
//       static constexpr auto kFields = std::tuple{OZU_META_FIELD(Item, code), OZU_META_FIELD(Item, name)};
//   };
//
//   ozu::meta::DescriptionOf<Item>()   // the description reference
//   ozu::meta::MetaInfoOf<Item>()      // the meta information
//
// A structure described by fields must declare every member, since the walkers copy and destroy it
// member by member; its members may be scalars and enumerations, framework strings, vectors and
// optionals, fixed arrays, objptr_t interface pointers, described values, other described structures and
// any_struct_t holders of a structure of any described type.
// A type that declares kId and kName without kFields is handled as a whole by its own constructors and
// destructor (SerOp::Helper); it may name its field-table code with kFieldCode. Structures that contain
// themselves, directly or through vectors, cannot be described.
//
// Descriptions and meta information are built once, on first use (thread-safe), and live for the whole
// process.

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/meta/anydescrptr_holder.h"
#include "ozu/meta/described_object.h"
#include "ozu/meta/descriptor.h"
#include "ozu/meta/meta_info.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace ozu::meta {

// Specialised for each described type: kId (serid_t), kName, and kFields (a tuple of OZU_META_FIELD) or,
// for a type handled as a whole, optionally kFieldCode.
template <typename T>
struct Described;

// One declared member of a structure.
template <typename Owner, typename Member>
struct Field {
    using member_type = Member;
    const char* name;
    uint32_t offset;
    uint32_t kindBits = 0;  // SerFieldKind bits added to the field entry's marker
};

#define OZU_META_FIELD(Owner, member)                             \
    ::ozu::meta::Field<Owner, decltype(Owner::member)> {          \
#member, static_cast < uint32_t>(offsetof(Owner, member)) \
    }

// A field whose entry carries another name than the member (a settings key such as "Path").
#define OZU_META_NAMED_FIELD(Owner, member, fieldName)            \
    ::ozu::meta::Field<Owner, decltype(Owner::member)> {          \
        fieldName, static_cast<uint32_t>(offsetof(Owner, member)) \
    }

// A member of a described structure type whose fields count as fields of Owner (a base part).
#define OZU_META_BASE_PART(Owner, member)                                                   \
    ::ozu::meta::Field<Owner, decltype(Owner::member)> {                                    \
#member, static_cast < uint32_t>(offsetof(Owner, member)), ::ozu::kSerFieldBasePart \
    }

template <typename T>
concept FieldDescribed = requires {
    Described<T>::kFields;
};
template <typename T>
concept WholeDescribed = requires {
    Described<T>::kId;
}
&&!FieldDescribed<T>;

// Flags of plain scalar descriptions (as the framework's built-in 32-bit integer description has them).
inline constexpr uint8_t kPlainFlags = 0x1E;

namespace detail {

// Appends the bytes of one description; the descriptions it refers to go into a table that all writers
// of one description share.
class DescriptionWriter {
public:
    explicit DescriptionWriter(std::vector<const SerObjDescriptorRef*>& table) noexcept : m_table(&table) {}

    // A writer for a part (a program, a field list) that shares this writer's table.
    DescriptionWriter Part() const noexcept { return DescriptionWriter(*m_table); }
    const std::vector<uint8_t>& Bytes() const noexcept { return m_bytes; }

    void Byte(uint8_t byte) { m_bytes.push_back(byte); }
    void Op(SerOp op) { Byte(static_cast<uint8_t>(op)); }
    void Number(uint64_t value);
    void Block(const DescriptionWriter& part);
    // Length, flags, size and program.
    void Description(uint8_t flags, uint64_t size, const DescriptionWriter& program);
    void Name(const char* name);
    // The index of ref in the table, added when it is not there yet.
    uint8_t TableIndex(const SerObjDescriptorRef& ref);

private:
    std::vector<uint8_t> m_bytes;
    std::vector<const SerObjDescriptorRef*>* m_table;
};

// A built description; never freed.
struct BuiltDescription {
    std::vector<uint8_t> bytes;
    std::vector<const SerObjDescriptorRef*> table;  // ends with null
    SerObjDescriptorRef ref{};
};

struct BuiltMetaInfo {
    std::vector<SerObjFieldInfo> fields;  // ends with the end entry
    SerObjMetaInfo info{};
};

BuiltDescription* Finish(std::vector<const SerObjDescriptorRef*> table, uint8_t flags, uint64_t size,
                         const DescriptionWriter& program, const void* helperTable);

template <typename T>
constexpr SerKind ScalarKind() {
    if constexpr (std::is_enum_v<T>) {
        return ScalarKind<std::underlying_type_t<T>>();
    } else if constexpr (std::is_same_v<T, bool>) {
        return SerKind::Bool;
    } else if constexpr (std::is_same_v<T, char>) {
        return SerKind::Char;
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return SerKind::Char16;
    } else if constexpr (std::is_same_v<T, char32_t> || std::is_same_v<T, wchar_t>) {
        return SerKind::Char32;
    } else if constexpr (std::is_same_v<T, float>) {
        return SerKind::Float;
    } else if constexpr (std::is_same_v<T, double>) {
        return SerKind::Double;
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "not a scalar the descriptions know");
        constexpr SerKind kSigned[] = {SerKind::Int8,  SerKind::Int16, SerKind::Int32, SerKind::Int32,
                                       SerKind::Int64, SerKind::Int64, SerKind::Int64, SerKind::Int64};
        constexpr SerKind kUnsigned[] = {SerKind::UInt8,  SerKind::UInt16, SerKind::UInt32, SerKind::UInt32,
                                         SerKind::UInt64, SerKind::UInt64, SerKind::UInt64, SerKind::UInt64};
        return std::is_signed_v<T> ? kSigned[sizeof(T) - 1] : kUnsigned[sizeof(T) - 1];
    }
}

constexpr uint32_t ScalarFieldCode(SerKind kind) {
    switch (kind) {
        case SerKind::Bool:
            return kSerFieldBool;
        case SerKind::Char:
        case SerKind::Int8:
            return kSerFieldInt8;
        case SerKind::UInt8:
            return kSerFieldUInt8;
        case SerKind::Int16:
            return kSerFieldInt16;
        case SerKind::Char16:
        case SerKind::UInt16:
            return kSerFieldUInt16;
        case SerKind::Int32:
            return kSerFieldInt32;
        case SerKind::Char32:
        case SerKind::UInt32:
            return kSerFieldUInt32;
        case SerKind::Int64:
            return kSerFieldInt64;
        case SerKind::UInt64:
            return kSerFieldUInt64;
        case SerKind::Float:
            return kSerFieldFloat;
        case SerKind::Double:
            return kSerFieldDouble;
        default:
            return 0;
    }
}

}  // namespace detail

template <typename T>
const SerObjDescriptorRef& DescriptionOf();
template <typename T>
requires FieldDescribed<T> || WholeDescribed<T>
const SerObjMetaInfo& MetaInfoOf();

// How a type is described inside another description: kFlags, kFieldCode and kFieldKind for its field
// entries, and Write, which appends its program. Specialised below for every kind of type the
// descriptions know; a type outside them has no description.
template <typename T>
struct TypeDescription;

template <typename T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T>
struct TypeDescription<T> {
    static constexpr uint8_t kFlags = kPlainFlags;
    static constexpr uint32_t kFieldCode = detail::ScalarFieldCode(detail::ScalarKind<T>());
    static constexpr uint32_t kFieldKind = kSerFieldScalar;
    static void Write(detail::DescriptionWriter& w) {
        w.Op(SerOp::Kind);
        w.Byte(static_cast<uint8_t>(detail::ScalarKind<T>()));
    }
};

// A value of one built-in kind.
template <SerKind kKind, uint32_t kCode>
struct KindDescription {
    static constexpr uint8_t kFlags = 0;
    static constexpr uint32_t kFieldCode = kCode;
    static constexpr uint32_t kFieldKind = kSerFieldScalar;
    static void Write(detail::DescriptionWriter& w) {
        w.Op(SerOp::Kind);
        w.Byte(static_cast<uint8_t>(kKind));
    }
};
template <>
struct TypeDescription<types::string8_t> : KindDescription<SerKind::String8, kSerFieldString8> {};
template <>
struct TypeDescription<types::string16_t> : KindDescription<SerKind::String16, kSerFieldString16> {};
template <>
struct TypeDescription<types::string32_t> : KindDescription<SerKind::String32, kSerFieldString32> {};
template <>
struct TypeDescription<ozu::detail::DescribedValue>
    : KindDescription<SerKind::DescribedValue, kSerFieldDescribedValue> {};
// A field whose structure type varies from value to value (the settings of a task, say): the holder
// names the type by its meta information, so writers walk the held structure by its own field table
// and readers build it from the structure id that they find beside its fields.
template <>
struct TypeDescription<any_struct_t> : KindDescription<SerKind::HeldStructure, kSerFieldHeldStructure> {};

// Element flags, element size and element program after op: fixed arrays, vectors and optionals.
template <typename E>
void WriteElement(detail::DescriptionWriter& w, SerOp op) {
    w.Op(op);
    w.Byte(TypeDescription<E>::kFlags);
    w.Number(sizeof(E));
    TypeDescription<E>::Write(w);
}

template <typename E>
struct TypeDescription<types::vector_t<E, abi_v1_allocator>> {
    static constexpr uint8_t kFlags = 0;
    static constexpr uint32_t kFieldCode = TypeDescription<E>::kFieldCode;
    static constexpr uint32_t kFieldKind = TypeDescription<E>::kFieldKind | kSerFieldArray;
    static void Write(detail::DescriptionWriter& w) { WriteElement<E>(w, SerOp::Vector); }
};

template <typename E>
struct ArrayDescription {
    static constexpr uint8_t kFlags = TypeDescription<E>::kFlags;
    static constexpr uint32_t kFieldCode = TypeDescription<E>::kFieldCode;
    static constexpr uint32_t kFieldKind = TypeDescription<E>::kFieldKind | kSerFieldArray;
    static void Write(detail::DescriptionWriter& w) { WriteElement<E>(w, SerOp::FixedArray); }
};
template <typename E, size_t N>
struct TypeDescription<E[N]> : ArrayDescription<E> {};
template <typename E, size_t N>
struct TypeDescription<std::array<E, N>> : ArrayDescription<E> {
    static_assert(sizeof(std::array<E, N>) == N * sizeof(E));
};

template <typename E>
struct TypeDescription<optional_t<E>> {
    // The value, then its presence byte.
    static_assert(sizeof(optional_t<E>) >= sizeof(E) + 1);
    static constexpr uint8_t kFlags = TypeDescription<E>::kFlags;
    static constexpr uint32_t kFieldCode = TypeDescription<E>::kFieldCode;
    static constexpr uint32_t kFieldKind = (TypeDescription<E>::kFieldKind & ~0xFFFu) | kSerFieldOptional;
    static void Write(detail::DescriptionWriter& w) { WriteElement<E>(w, SerOp::Optional); }
};

template <typename I>
struct TypeDescription<objptr_t<I>> {
    static_assert(std::is_base_of_v<IObject, I> && sizeof(objptr_t<I>) == sizeof(I*));
    static constexpr uint8_t kFlags = 0;
    static constexpr uint32_t kFieldCode = kSerFieldInterface;
    static constexpr uint32_t kFieldKind = kSerFieldScalar;
    static void Write(detail::DescriptionWriter& w) {
        // The four bytes carry the interface id, least significant byte first.
        w.Op(SerOp::Interface);
        for (int shift = 0; shift < 32; shift += 8) {
            w.Byte(static_cast<uint8_t>(IidOf<I>() >> shift));
        }
        w.Number(0);
        w.Number(0);
        w.Block(w.Part());
    }
};

template <typename T>
constexpr uint8_t FieldsFlags() {
    return std::apply(
        [](const auto&... field) {
            return static_cast<uint8_t>(
                (kPlainFlags & ... &
                 TypeDescription<typename std::remove_cvref_t<decltype(field)>::member_type>::kFlags));
        },
        Described<T>::kFields);
}

// A described structure is named through the table of the description that contains it.
template <typename T>
requires FieldDescribed<T> || WholeDescribed<T>
struct TypeDescription<T> {
    static constexpr uint8_t kFlags = [] {
        if constexpr (FieldDescribed<T>) {
            return FieldsFlags<T>();
        } else {
            return static_cast<uint8_t>(
                (std::is_trivially_destructible_v<T> ? kSerTriviallyDestructible : 0) |
                (std::is_trivially_copyable_v<T> ? kSerTriviallyCopyable : 0));
        }
    }();
    static constexpr uint32_t kFieldCode = [] {
        if constexpr (requires { Described<T>::kFieldCode; }) {
            return static_cast<uint32_t>(Described<T>::kFieldCode);
        } else {
            return static_cast<uint32_t>(Described<T>::kId);
        }
    }();
    static constexpr uint32_t kFieldKind = [] {
        if constexpr (requires { Described<T>::kFieldCode; }) {
            return static_cast<uint32_t>(kSerFieldScalar);
        } else {
            return static_cast<uint32_t>(kSerFieldStructure);
        }
    }();
    static void Write(detail::DescriptionWriter& w) {
        w.Op(SerOp::Sub);
        w.Byte(w.TableIndex(DescriptionOf<T>()));
    }
};

namespace detail {

template <typename Owner, typename Member>
void WriteField(DescriptionWriter& list, const Field<Owner, Member>& field) {
    list.Name(field.name);
    list.Number(field.offset);
    DescriptionWriter program = list.Part();
    TypeDescription<Member>::Write(program);
    list.Description(TypeDescription<Member>::kFlags, sizeof(Member), program);
}

template <typename T>
BuiltDescription* BuildDescription() {
    std::vector<const SerObjDescriptorRef*> table;
    DescriptionWriter program(table);
    if constexpr (FieldDescribed<T>) {
        program.Op(SerOp::Fields);
        program.Byte(0);
        DescriptionWriter list = program.Part();
        std::apply([&](const auto&... field) { (WriteField(list, field), ...); }, Described<T>::kFields);
        program.Block(list);
        return Finish(std::move(table), TypeDescription<T>::kFlags, sizeof(T), program, nullptr);
    } else if constexpr (WholeDescribed<T>) {
        program.Op(SerOp::Helper);
        return Finish(std::move(table), TypeDescription<T>::kFlags, sizeof(T), program, &MetaInfoOf<T>());
    } else {
        TypeDescription<T>::Write(program);
        return Finish(std::move(table), TypeDescription<T>::kFlags, sizeof(T), program, nullptr);
    }
}

template <typename Owner, typename Member>
SerObjFieldInfo FieldEntry(const Field<Owner, Member>& field) {
    return SerObjFieldInfo{TypeDescription<Member>::kFieldCode,
                           field.name,
                           TypeDescription<Member>::kFieldKind | field.kindBits,
                           field.offset,
                           static_cast<uint32_t>(sizeof(Member)),
                           {reinterpret_cast<uint64_t>(&DescriptionOf<Member>()), 0, 0, 0}};
}

template <typename T>
BuiltMetaInfo* BuildMetaInfo() {
    static const SerObjDescriptorImpl<T> helper;
    auto* built = new BuiltMetaInfo;
    if constexpr (FieldDescribed<T>) {
        std::apply([&](const auto&... field) { (built->fields.push_back(FieldEntry(field)), ...); },
                   Described<T>::kFields);
    }
    built->fields.push_back(SerObjFieldInfo{0, nullptr, kSerFieldTableEnd, 0, 0, {0, 0, 0, 0}});
    // A type handled as a whole publishes no field table, so that readers can tell it from a
    // structure that has no fields at all.
    const SerObjFieldInfo* fields = FieldDescribed<T> ? built->fields.data() : nullptr;
    built->info = SerObjMetaInfo{Described<T>::kId, Described<T>::kName, sizeof(T), fields, &helper};
    return built;
}

}  // namespace detail

// The description of T.
template <typename T>
const SerObjDescriptorRef& DescriptionOf() {
    static const detail::BuiltDescription* const built = detail::BuildDescription<T>();
    return built->ref;
}

// The description of T, decoded.
template <typename T>
SerObjDescriptor DescriptorOf() {
    return SerObjDescriptor::FromRef(DescriptionOf<T>());
}

// The meta information of a described type.
template <typename T>
requires FieldDescribed<T> || WholeDescribed<T>
const SerObjMetaInfo& MetaInfoOf() {
    static const detail::BuiltMetaInfo* const built = detail::BuildMetaInfo<T>();
    return built->info;
}

}  // namespace ozu::meta
