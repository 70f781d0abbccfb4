/*
 * Converts structures in memory to trees of storage nodes and back, guided by the field
 * descriptions in their meta information rather than by code per type. Serialize runs a
 * TreeWriter, which stores the structure's id in the node and then walks the fields, recursing
 * into child nodes for structures and arrays. Deserialize runs a TreeReader, which takes the type
 * from that id, creates an object and fills in the fields the tree holds. The two Field methods
 * switch on the same descriptor operations and must agree on names and layout, so a change to one
 * usually needs its counterpart in the other. A failed read is recorded where it happens and
 * handed out as an error object.
 */
#include "platform/storage_serializer/storage_serializer.h"

#include <boost/lexical_cast.hpp>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/meta/descriptor.h"
#include "ozu/text/convert.h"
#include "ozu/util/rtl_impl/ser_vector_body.h"
#include "qel_common/types/enum_names.h"

namespace platform {
namespace {

using ozu::SerKind;
using ozu::SerObjDescriptor;
using ozu::SerObjMetaInfo;
using ozu::SerOp;
using ozu::SerVectorRecord;
using ozu::types::variant_t;
using ozu::types::VariantType;

constexpr char kUniqueId[] = "unique_id";

// Pads the index with zeros to at least four digits: 7 gives "item_0007" and 12345 gives
// "item_12345". The reader does not parse the number; it takes items in the order in which the
// node lists them.
std::string ItemName(uint64_t index) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), index).ptr;
    std::string name = "item_";
    // The test keeps the pad count from going below zero: with five digits 4 - 5 would be -1,
    // which append would take as a huge length.
    name.append(end - digits < 4 ? 4 - (end - digits) : 0, '0');
    name.append(digits, end);
    return name;
}

// Builds the dotted location used in error reports. The root has an empty path, so its child "a"
// is "a" and not ".a"; a child "b" of that is "a.b".
std::string JoinPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// Calls f for the fields in table order and stops at the first failure, which it returns. A null
// table counts as having no fields. Base parts are passed to f like other fields, so f must test
// the marker itself.
template <class F>
result_t ForEachField(const SerObjMetaInfo& meta, F&& f) {
    for (const ozu::SerObjFieldInfo* field = meta.fields;
         field != nullptr && field->marker != ozu::kSerFieldTableEnd; ++field) {
        // The descriptor's address is kept in the first extra slot. A field without one cannot be
        // interpreted, so the whole walk ends with eNotSupported instead of skipping it.
        const auto* ref = reinterpret_cast<const ozu::SerObjDescriptorRef*>(field->extra[0]);
        if (ref == nullptr) {
            return ozu::eNotSupported;
        }
        if (const result_t result = f(*field, SerObjDescriptor::FromRef(*ref)); OZU_FAILED(result)) {
            return result;
        }
    }
    return ozu::sOk;
}

// Finds the meta information of nested structure types.
class MetaSource {
public:
    explicit MetaSource(ozu::IServiceLocator* locator) : m_locator(locator) {}

    // Turns the exception of the lookup into a result, so that the walks need one way of handling
    // failure. Whatever was thrown is reported as eMetaInfoNotFound, and meta is then null.
    result_t Find(ozu::types::serid_t id, const SerObjMetaInfo*& meta) const {
        try {
            meta = &ozu::detail::GetSerObjDescriptor(m_locator, id);
            return ozu::sOk;
        } catch (...) {
            meta = nullptr;
            return ozu::eMetaInfoNotFound;
        }
    }

    ozu::IServiceLocator* Locator() const { return m_locator; }

private:
    ozu::IServiceLocator* m_locator;
};

// Whether a structure description is walked by its fields (a type handled whole by its own helper
// publishes none and has no tree form).
bool HasFieldForm(const SerObjDescriptor& d) {
    // A Sub description wraps another one, possibly several deep, so the answer is that of the
    // innermost description.
    return d.Op() == SerOp::Sub ? HasFieldForm(d.Sub())
                                : d.Op() == SerOp::Fields || d.Op() == SerOp::TwoFieldLists;
}

// Whether values of the description are values of a node (scalars and texts) rather than nodes.
bool IsValue(const SerObjDescriptor& d) {
    // A held structure is also of the Kind operation, but it is stored as a child node and must be
    // excluded here. The reader uses this answer to choose between looking for values and looking
    // for nodes.
    return d.Op() == SerOp::Kind && d.Kind() != SerKind::HeldStructure;
}

// ---- Writing ------------------------------------------------------------------------------------

template <class T>
variant_t NumberText(T value) {
    // to_chars ignores the locale and gives the shortest text that reads back as the same number.
    // It works on the field's own type, so a float of 0.1 becomes "0.1" and not the longer digits
    // of its double.
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    ozu::types::string16_t text;
    for (const char* at = digits; at != end; ++at) {
        // The digits, signs and exponent letters are plain ASCII, so each char is one UTF-16 unit
        // and needs no conversion.
        text.append(1, static_cast<unsigned char>(*at));
    }
    return variant_t::Make<VariantType::String16>(std::move(text));
}

// The variant code of a number stored as its own type; reals are stored as doubles.
template <class T>
constexpr uint32_t kNumberCode = std::is_floating_point_v<T>   ? VariantType::Double
                                 : std::is_same_v<T, int16_t>  ? VariantType::Int16
                                 : std::is_same_v<T, uint16_t> ? VariantType::UInt16
                                 : std::is_same_v<T, int32_t>  ? VariantType::Int32
                                 : std::is_same_v<T, uint32_t> ? VariantType::UInt32
                                 : std::is_same_v<T, int64_t>  ? VariantType::Int64
                                                               : VariantType::UInt64;

// The stored value of a scalar: its text form, or with typed its own type where it has one (8-bit
// values and texts have their one form); an empty variant when the kind has no tree form.
variant_t StoredScalar(SerKind kind, const uint8_t* value, bool typed) {
    // The argument is there for its type, which selects the variant code and the text form; its
    // zero is overwritten from the field. memcpy reads the raw bytes without relying on their type
    // or alignment.
    auto number = [value, typed](auto zero) {
        std::memcpy(&zero, value, sizeof(zero));
        constexpr uint32_t code = kNumberCode<decltype(zero)>;
        return typed ? variant_t::Make<code>(ozu::types::variant_value_t<code>(zero)) : NumberText(zero);
    };
    switch (kind) {
        case SerKind::Bool:
            return typed ? variant_t::Make<VariantType::Bool>(value[0] != 0)
                         : variant_t::Make<VariantType::String16>(
                               ozu::text::NativeToUtf16(qel::types::ToString(value[0] != 0)));
        // An Int8 of 65 is therefore stored as "A", whether or not typed values are asked for.
        // ParseScalar reads these three kinds as a char to match.
        case SerKind::Char:
        case SerKind::Int8:
        case SerKind::UInt8:
            // One character, as the settings' value checks read these types.
            return variant_t::Make<VariantType::String8>(reinterpret_cast<const char*>(value), 1);
        // Wide characters are stored as their numbers, unlike the 8-bit kinds: u'A' becomes 65, or
        // the text "65" when values are not typed.
        case SerKind::Char16:
        case SerKind::UInt16:
            return number(uint16_t{});
        case SerKind::Char32:
        case SerKind::UInt32:
            return number(uint32_t{});
        case SerKind::Int16:
            return number(int16_t{});
        case SerKind::Int32:
            return number(int32_t{});
        case SerKind::Int64:
            return number(int64_t{});
        case SerKind::UInt64:
            return number(uint64_t{});
        case SerKind::Float:
            return number(float{});
        case SerKind::Double:
            return number(double{});
        case SerKind::String8:
            return variant_t::Make<VariantType::String8>(
                *reinterpret_cast<const ozu::types::string8_t*>(value));
        case SerKind::String16:
            return variant_t::Make<VariantType::String16>(
                *reinterpret_cast<const ozu::types::string16_t*>(value));
        // The empty variant is a signal to TreeWriter::Field, which turns it into eNotSupported.
        // An empty string field does not hit this, since its variant still has a string type.
        default:
            return variant_t();
    }
}

// Writes one structure and all it contains into a node that already exists. The first failure ends
// the walk, and what was written up to then stays in the tree, so a caller should discard the node
// after a failure.
class TreeWriter {
public:
    TreeWriter(const MetaSource& metas, uint32_t flags) : m_metas(metas), m_flags(flags) {}

    // The id is stored as a UInt32 even when the other values are stored as text. Nested
    // structures get one too, although the reader needs it just for the root and for held
    // structures; for ordinary fields it takes the type from the field's description.
    result_t Structure(const SerObjMetaInfo& meta, const uint8_t* object, ozu::IStorage* node) const {
        const result_t result =
            node->SetValue(kUniqueId, variant_t::Make<VariantType::UInt32>(meta.id), nullptr);
        return OZU_FAILED(result) ? result : Fields(meta, object, node);
    }

private:
    result_t Fields(const SerObjMetaInfo& meta, const uint8_t* object, ozu::IStorage* node) const {
        return ForEachField(meta, [&](const ozu::SerObjFieldInfo& field, const SerObjDescriptor& d) {
            // A base part gets neither a child node nor an id: its fields go into the same node as
            // those of the derived structure. Offsets add up, so a field at 8 in a base at 16 is
            // read from object + 24.
            if ((field.marker & ozu::kSerFieldBasePart) != 0) {
                const SerObjMetaInfo* base = nullptr;
                const result_t result = m_metas.Find(field.typeCode, base);
                return OZU_FAILED(result) ? result : Fields(*base, object + field.offset, node);
            }
            return Field(field.name, field.typeCode, d, object + field.offset, node);
        });
    }

    // Writes one field, array item or optional content under the given name. typeCode is passed
    // unchanged through arrays and optionals, because it names the structure type found at the
    // innermost level, where it is finally looked up.
    result_t Field(const std::string& name, uint32_t typeCode, const SerObjDescriptor& d,
                   const uint8_t* value, ozu::IStorage* node) const {
        switch (d.Op()) {
            case SerOp::Kind: {
                if (d.Kind() == SerKind::HeldStructure) {
                    return Held(name, *reinterpret_cast<const ozu::any_struct_t*>(value), node);
                }
                const variant_t stored = StoredScalar(
                    d.Kind(), value, (m_flags & ozu::IStorageSerializer2::Flags::TypedValues) != 0);
                return stored.Type() == VariantType::Empty ? ozu::eNotSupported
                                                           : node->SetValue(name.c_str(), stored, nullptr);
            }
            case SerOp::Sub:
            case SerOp::Fields:
            case SerOp::TwoFieldLists: {
                const SerObjMetaInfo* meta = nullptr;
                // The type is resolved before the child is appended, so a field with no tree form
                // or an unknown type does not leave an empty node behind. After a success meta is
                // not null.
                result_t result = HasFieldForm(d) ? m_metas.Find(typeCode, meta) : ozu::eNotSupported;
                ozu::objptr_t<ozu::IStorage> child;
                if (OZU_SUCCEEDED(result)) {
                    result = node->AppendNode(name.c_str(), child.Ref());
                }
                return OZU_FAILED(result) ? result : Structure(*meta, value, child.get());
            }
            case SerOp::Vector: {
                // The element type is not known at compile time, so the vector is seen as a record
                // of raw begin and end pointers, and Array steps through it by the element's size
                // in bytes.
                const auto& vector = *reinterpret_cast<const SerVectorRecord*>(value);
                return Array(name, typeCode, d.Element(), vector.begin, vector.end, node);
            }
            case SerOp::FixedArray:
                // For a fixed array d.size is the size of the whole array, so value + d.size is
                // its end.
                return Array(name, typeCode, d.Element(), value, value + d.size, node);
            case SerOp::Optional: {
                // The flag that tells whether an optional is set is the byte right after its
                // content: for a 4-byte element it is value[4]. An unset optional writes nothing,
                // and the reader takes a missing name as nothing to do.
                const SerObjDescriptor element = d.Element();
                return value[element.size] != 0 ? Field(name, typeCode, element, value, node) : ozu::sOk;
            }
            default:
                return ozu::eNotSupported;
        }
    }

    // A node of the held structure, which names its type; nothing for an empty holder.
    result_t Held(const std::string& name, const ozu::any_struct_t& held, ozu::IStorage* node) const {
        if (held.get() == nullptr || held.meta() == nullptr) {
            return ozu::sOk;
        }
        // Without this check ForEachField would take the null table for a structure with no
        // fields, and the node would hold an id but silently lose the content.
        if (held.meta()->fields == nullptr) {
            return ozu::eNotSupported;
        }
        ozu::objptr_t<ozu::IStorage> child;
        const result_t result = node->AppendNode(name.c_str(), child.Ref());
        return OZU_FAILED(result)
                   ? result
                   : Structure(*held.meta(), static_cast<const uint8_t*>(held.get()), child.get());
    }

    // Writes the elements between first and last as items of one new node. Scalars become values
    // of that node and structures become its children, as Field decides for each element.
    result_t Array(const std::string& name, uint32_t typeCode, const SerObjDescriptor& element,
                   const uint8_t* first, const uint8_t* last, ozu::IStorage* node) const {
        ozu::objptr_t<ozu::IStorage> array;
        result_t result = node->AppendNode(name.c_str(), array.Ref());
        if (OZU_SUCCEEDED(result) && (m_flags & ozu::IStorageSerializer2::Flags::BareArrays) == 0) {
            // Marks the node with an empty id, since an array has no structure type. ItemNames
            // skips this value when it collects scalar items, so arrays are read alike with and
            // without it.
            result = array->SetValue(kUniqueId, variant_t(), nullptr);
        }
        // The difference is in bytes: 24 bytes of 8-byte elements give three items. An element
        // size of zero would divide by zero and is taken as an empty array.
        const uint64_t count = element.size == 0 ? 0 : (last - first) / element.size;
        // The result is tested here also for the calls above, so array is not used when its node
        // could not be appended.
        for (uint64_t i = 0; i < count && OZU_SUCCEEDED(result); ++i) {
            result = Field(ItemName(i), typeCode, element, first + i * element.size, array.get());
        }
        return result;
    }

    // A reference, so the MetaSource must outlive the writer; Serialize keeps both as locals of
    // one call.
    const MetaSource& m_metas;
    uint32_t m_flags;
};

// ---- Reading ------------------------------------------------------------------------------------

// The text of a stored value for parsing; throws std::bad_cast for UTF-16 the locale cannot hold.
std::string TextOf(const variant_t& value) {
    // Typed values pass through text as well, so one set of parsers serves both forms of tree. An
    // empty variant becomes empty text, which a string field accepts and a number field rejects.
    switch (value.Type()) {
        case VariantType::Empty:
            return std::string();
        case VariantType::String8:
            return ozu::text::ToStdString(value.Get<VariantType::String8>());
        case VariantType::String16:
            return ozu::text::Utf16ToMultibyte(value.Get<VariantType::String16>());
        default:
            return ozu::types::VariantToString(value);
    }
}

// Accepts the words that FromString knows and, failing that, a whole number, where anything but
// zero is true: "0" is false and "-3" is true. Text that is neither, such as "2.5", gives false
// and leaves out unchanged.
bool ParseBool(const std::string& text, bool& out) {
    try {
        out = qel::types::FromString<bool>(text);
        return true;
    } catch (const std::runtime_error&) {
    }
    int64_t number = 0;
    if (!boost::conversion::try_lexical_convert(text, number)) {
        return false;
    }
    out = number != 0;
    return true;
}

// Parses into a local first, so text that does not convert leaves the field's bytes as they were.
// The whole text must fit the type: for uint16_t both "12x" and "70000" fail.
template <class T>
bool ParseInto(const std::string& text, uint8_t* value) {
    T parsed{};
    if (!boost::conversion::try_lexical_convert(text, parsed)) {
        return false;
    }
    std::memcpy(value, &parsed, sizeof(parsed));
    return true;
}

// Reads a stored value into a scalar field; false when it does not read as the field's type.
bool ParseScalar(SerKind kind, const variant_t& stored, uint8_t* value) {
    // Strings are handled before the common path because they need no parsing, and because the
    // value may point to a live string object that has to be assigned, not overwritten byte by
    // byte.
    if (kind == SerKind::String16) {
        auto& target = *reinterpret_cast<ozu::types::string16_t*>(value);
        // Text already in UTF-16 is copied directly. Going through TextOf would pass it through
        // the locale, which may not be able to hold it.
        if (const auto* text = stored.GetIf<VariantType::String16>()) {
            target = *text;
        } else {
            target = ozu::text::NativeToUtf16(TextOf(stored));
        }
        return true;
    }
    if (kind == SerKind::String8) {
        auto& target = *reinterpret_cast<ozu::types::string8_t*>(value);
        // The stored bytes are taken over as they are; just other types are converted, which may
        // throw std::bad_cast for the caller to catch.
        if (const auto* text = stored.GetIf<VariantType::String8>()) {
            target = *text;
        } else {
            const std::string narrow = TextOf(stored);
            target.assign(narrow.data(), narrow.size());
        }
        return true;
    }
    const std::string text = TextOf(stored);
    switch (kind) {
        case SerKind::Bool: {
            bool flag = false;
            if (!ParseBool(text, flag)) {
                return false;
            }
            // Stores exactly 0 or 1, whatever number the text held.
            value[0] = flag ? 1 : 0;
            return true;
        }
        case SerKind::Char:
        case SerKind::Int8:
        case SerKind::UInt8:
            // Read as a char so that a single character gives its code: "5" sets the field to 53,
            // not to 5. Longer text fails. This is the reverse of what StoredScalar writes.
            return ParseInto<char>(text, value);
        case SerKind::Char16:
        case SerKind::UInt16:
            return ParseInto<uint16_t>(text, value);
        case SerKind::Char32:
        case SerKind::UInt32:
            return ParseInto<uint32_t>(text, value);
        case SerKind::Int16:
            return ParseInto<int16_t>(text, value);
        case SerKind::Int32:
            return ParseInto<int32_t>(text, value);
        case SerKind::Int64:
            return ParseInto<int64_t>(text, value);
        case SerKind::UInt64:
            return ParseInto<uint64_t>(text, value);
        case SerKind::Float:
            return ParseInto<float>(text, value);
        case SerKind::Double:
            return ParseInto<double>(text, value);
        default:
            return false;
    }
}

// Results that mean absence, which the reader takes as a reason to keep a field's present value.
// Other failures are real ones and are reported.
bool IsNotFound(result_t result) {
    return result == ozu::eNotFound || result == ozu::eFileNotFound || result == ozu::ePathNotFound;
}

// Carries one recorded failure to the caller. HandOutError fills the public members before the
// object is given out, and the getters then copy from them.
class SerializerError
    : public ozu::object::Ifaces<ozu::IStorageSerializerError, ozu::IStorageSerializerErrorLocation> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t GetCode(int32_t& code) override {
        code = m_code;
        return ozu::sOk;
    }
    result_t GetMessage(ozu::types::string16_t& message) override {
        return Assign([&] { message = m_message; });
    }
    // Detaches a copy of the pointer, so the caller receives a reference of its own while m_node
    // keeps the node for later calls. A failure recorded without a node gives eNotFound.
    result_t GetNode(ozu::IStorage** node) override {
        if (node == nullptr || !m_node) {
            return ozu::eNotFound;
        }
        *node = ozu::objptr_t<ozu::IStorage>(m_node).Detach();
        return ozu::sOk;
    }
    result_t GetLocation(ozu::types::string8_t& path, ozu::types::string8_t& valueName) override {
        return Assign([&] {
            path.assign(m_path.data(), m_path.size());
            valueName.assign(m_valueName.data(), m_valueName.size());
        });
    }

    result_t m_code = ozu::eFail;
    ozu::types::string16_t m_message;
    ozu::objptr_t<ozu::IStorage> m_node;
    std::string m_path;
    std::string m_valueName;

private:
    // Copying text may run out of memory, and an exception must not leave an interface method, so
    // it is turned into a result here.
    template <class F>
    static result_t Assign(F&& f) {
        try {
            f();
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }
};

// Accepts the id as the UInt32 that the writer stores or as text that reads as a number, such as
// "1234". Every way of failing is eNotFound. The empty id of an array node ends there too, so such
// a node cannot be built as a structure.
result_t ReadStructureId(ozu::IStorage* node, ozu::types::serid_t& id) {
    variant_t stored;
    if (OZU_FAILED(node->GetValue(kUniqueId, stored, nullptr))) {
        return ozu::eNotFound;
    }
    if (const auto* number = stored.GetIf<VariantType::UInt32>()) {
        id = *number;
        return ozu::sOk;
    }
    try {
        return boost::conversion::try_lexical_convert(TextOf(stored), id) ? ozu::sOk : ozu::eNotFound;
    } catch (const std::bad_cast&) {
        return ozu::eNotFound;
    }
}

// Reads the tree into an object that already exists or that Build creates. A failure is recorded
// by Fail at the deepest level that knows the place, and the levels above pass the code on without
// calling Fail again, since that would replace the exact location with a vaguer one.
class TreeReader {
public:
    explicit TreeReader(const MetaSource& metas) : m_metas(metas) {}

    // The first failure met, with where it was met.
    struct Failure {
        result_t code = ozu::sOk;
        // Points to a string literal at each call of Fail, so nothing has to own or copy it.
        const char16_t* message = u"";
        ozu::objptr_t<ozu::IStorage> node;
        std::string path;
        std::string valueName;
    };

    // The counterpart of TreeWriter's Fields: a base part is read from the same node, under the
    // same path, at its added offset. A failure leaves the object partly filled, which is why
    // Build works on an object that the caller does not yet see.
    result_t Fields(const SerObjMetaInfo& meta, uint8_t* object, ozu::IStorage* node,
                    const std::string& path) {
        return ForEachField(meta, [&](const ozu::SerObjFieldInfo& field, const SerObjDescriptor& d) {
            if ((field.marker & ozu::kSerFieldBasePart) != 0) {
                const SerObjMetaInfo* base = nullptr;
                const result_t result = m_metas.Find(field.typeCode, base);
                return OZU_FAILED(result) ? Fail(result, u"Unknown structure id", node, path, field.name)
                                          : Fields(*base, object + field.offset, node, path);
            }
            return Field(field.name, field.typeCode, d, object + field.offset, node, path);
        });
    }

    // A new structure of the type that the node names, read from the node into out; out is left as it
    // was on failure.
    result_t Build(ozu::IStorage* node, const std::string& path, ozu::any_struct_t& out) {
        // The steps depend on each other: the id gives the meta information, that gives the
        // helper, and the helper creates the object with the allocator from the locator. The
        // fields are read last.
        ozu::types::serid_t id = 0;
        const SerObjMetaInfo* meta = nullptr;
        ozu::objptr_t<ozu::IAllocator> allocator;
        if (const result_t result = ReadStructureId(node, id); OZU_FAILED(result)) {
            return Fail(result, u"The node names no structure", node, path, kUniqueId);
        }
        if (const result_t result = m_metas.Find(id, meta); OZU_FAILED(result)) {
            return Fail(result, u"Unknown structure id", node, path, kUniqueId);
        }
        if (const result_t result = ozu::GetInterface(m_metas.Locator(), allocator.Ref());
            OZU_FAILED(result)) {
            return Fail(result, u"No allocator", node, path, std::string());
        }
        // With no source to copy, the helper makes a fresh object. Its initial values matter,
        // since they are what remains in fields that the tree does not mention.
        void* object = meta->helper->CreateCopy(nullptr, allocator.get());
        if (object == nullptr) {
            return Fail(ozu::eOutOfMemory, u"Out of memory", node, path, std::string());
        }
        ozu::any_struct_t built;
        // The holder takes the object and the allocator before a field is read, so a failure or an
        // exception in Fields releases both. The raw pointer stays usable below while built is
        // alive.
        built.attach(object, meta, allocator.Detach());
        const result_t result = Fields(*meta, static_cast<uint8_t*>(object), node, path);
        if (OZU_SUCCEEDED(result)) {
            out = std::move(built);
        }
        return result;
    }

    // Returns the code it is given, so that callers can record and return in one expression. path
    // names the node and valueName what was sought in it: a bad "b" in the third item of list "a"
    // has path "a.item_0002" and valueName "b".
    result_t Fail(result_t code, const char16_t* message, ozu::IStorage* node, const std::string& path,
                  const std::string& valueName) {
        m_failure = Failure{code, message, ozu::objptr_t<ozu::IStorage>(node), path, valueName};
        return code;
    }

    const Failure& LastFailure() const { return m_failure; }

private:
    // A field absent from the tree keeps the value it has.
    result_t Field(const std::string& name, uint32_t typeCode, const SerObjDescriptor& d, uint8_t* value,
                   ozu::IStorage* node, const std::string& path) {
        switch (d.Op()) {
            case SerOp::Kind: {
                if (d.Kind() == SerKind::HeldStructure) {
                    ozu::objptr_t<ozu::IStorage> child;
                    // Looks for a child node, as the writer's Held makes one. None means that the
                    // holder was empty or not written, and the field keeps what it holds.
                    const result_t result = node->GetNode(name.c_str(), child.Ref());
                    if (IsNotFound(result)) {
                        return ozu::sOk;
                    }
                    // The declared type says nothing about what is held, so Build takes the type
                    // from the child's own id instead of from typeCode.
                    return OZU_FAILED(result) ? Fail(result, u"Cannot read node", node, path, name)
                                              : Build(child.get(), JoinPath(path, name),
                                                      *reinterpret_cast<ozu::any_struct_t*>(value));
                }
                variant_t stored;
                const result_t result = node->GetValue(name.c_str(), stored, nullptr);
                if (IsNotFound(result)) {
                    return ozu::sOk;
                }
                if (OZU_FAILED(result)) {
                    return Fail(result, u"Cannot read value", node, path, name);
                }
                // Stays false both when the text does not parse and when TextOf throws for text
                // the locale cannot hold; the two are reported alike as an invalid value.
                bool parsed = false;
                try {
                    parsed = ParseScalar(d.Kind(), stored, value);
                } catch (const std::bad_cast&) {
                }
                return parsed ? ozu::sOk : Fail(ozu::eInvalidArgument, u"Invalid value", node, path, name);
            }
            case SerOp::Sub:
            case SerOp::Fields:
            case SerOp::TwoFieldLists: {
                const SerObjMetaInfo* meta = nullptr;
                // The form and the type are checked before the node is sought, so a field that
                // cannot be read fails even when the tree does not contain it.
                if (!HasFieldForm(d)) {
                    return Fail(ozu::eNotSupported, u"Field has no tree form", node, path, name);
                }
                if (const result_t result = m_metas.Find(typeCode, meta); OZU_FAILED(result)) {
                    return Fail(result, u"Unknown structure id", node, path, name);
                }
                ozu::objptr_t<ozu::IStorage> child;
                const result_t result = node->GetNode(name.c_str(), child.Ref());
                if (IsNotFound(result)) {
                    return ozu::sOk;
                }
                // The nested structure is part of the object being read, so it is filled in place;
                // its type is already known and the id in its node is not looked at.
                return OZU_FAILED(result) ? Fail(result, u"Cannot read node", node, path, name)
                                          : Fields(*meta, value, child.get(), JoinPath(path, name));
            }
            case SerOp::Vector:
            case SerOp::FixedArray: {
                ozu::objptr_t<ozu::IStorage> array;
                const result_t result = node->GetNode(name.c_str(), array.Ref());
                if (IsNotFound(result)) {
                    return ozu::sOk;
                }
                if (OZU_FAILED(result)) {
                    return Fail(result, u"Cannot read node", node, path, name);
                }
                // The vector needs the element description alone, because its length comes from
                // the tree. The fixed array gets the whole description, since its capacity is
                // computed from d.size.
                return d.Op() == SerOp::Vector
                           ? Vector(typeCode, d.Element(), *reinterpret_cast<SerVectorRecord*>(value),
                                    array.get(), JoinPath(path, name))
                           : FixedArray(typeCode, d, value, array.get(), JoinPath(path, name));
            }
            case SerOp::Optional:
                // Gets the node and path of the field itself, not those of a child, because the
                // content is stored under the optional's own name.
                return Optional(name, typeCode, d.Element(), value, node, path);
            default:
                return Fail(ozu::eNotSupported, u"Field has no tree form", node, path, name);
        }
    }

    result_t Optional(const std::string& name, uint32_t typeCode, const SerObjDescriptor& element,
                      uint8_t* value, ozu::IStorage* node, const std::string& path) {
        // Present when the tree holds a value or a node of that name.
        variant_t stored;
        ozu::objptr_t<ozu::IStorage> child;
        const bool present = IsValue(element) ? OZU_SUCCEEDED(node->GetValue(name.c_str(), stored, nullptr))
                                              : OZU_SUCCEEDED(node->GetNode(name.c_str(), child.Ref()));
        // An optional that was already set stays set when the tree has no such name; reading does
        // not clear it.
        if (!present) {
            return ozu::sOk;
        }
        uint8_t& held = value[element.size];
        // An unset optional has no constructed content, just raw memory. It must be built before
        // Field assigns to it, as assigning to a string that was not constructed is undefined.
        if (held == 0) {
            if (const result_t result = ConstructDefault(typeCode, element, value); OZU_FAILED(result)) {
                return Fail(result, u"Unknown structure id", node, path, name);
            }
            // Set after construction has succeeded and before the content is read, so that even if
            // Field fails the owner knows there is a value to destroy.
            held = 1;
        }
        return Field(name, typeCode, element, value, node, path);
    }

    // The item names of an array node: its values but "unique_id" for scalars, its children otherwise.
    result_t ItemNames(const SerObjDescriptor& element, ozu::IStorage* array,
                       std::vector<std::string>& names) {
        const bool scalars = IsValue(element);
        uint32_t count = 0;
        result_t result = scalars ? array->GetValuesCount(count) : array->GetNodesCount(count);
        for (uint32_t i = 0; i < count && OZU_SUCCEEDED(result); ++i) {
            uint32_t size = 0;
            // The first call passes no buffer and asks for the size. eBufferTooSmall is the
            // expected answer here, and other failures end the loop.
            result = scalars ? array->GetValueName(i, nullptr, size) : array->GetNodeName(i, nullptr, size);
            if (result != ozu::eBufferTooSmall && OZU_FAILED(result)) {
                break;
            }
            // The size counts the terminating zero: "item_0007" needs 10, so the string gets 9
            // characters and its own terminator takes the last place.
            std::string name(size == 0 ? 0 : size - 1, '\0');
            result = scalars ? array->GetValueName(i, name.data(), size)
                             : array->GetNodeName(i, name.data(), size);
            // After the second call size is taken as the length of the name itself, which the
            // comparison with "unique_id" relies on.
            name.resize(size);
            if (OZU_SUCCEEDED(result) && !(scalars && name == kUniqueId)) {
                names.push_back(std::move(name));
            }
        }
        return result;
    }

    result_t Vector(uint32_t typeCode, const SerObjDescriptor& element, SerVectorRecord& vector,
                    ozu::IStorage* array, const std::string& path) {
        // The names are collected before the vector is touched, since their number decides how
        // many elements it gets.
        std::vector<std::string> names;
        if (const result_t result = ItemNames(element, array, names); OZU_FAILED(result)) {
            return Fail(result, u"Cannot read node", array, path, std::string());
        }
        // A structure element is built by its own helper, so its type must be known before any is
        // built: ConstructDefault cannot fail after this.
        const SerObjMetaInfo* meta = nullptr;
        if (!names.empty() && HasFieldForm(element)) {
            if (const result_t result = m_metas.Find(typeCode, meta); OZU_FAILED(result)) {
                return Fail(result, u"Unknown structure id", array, path, names.front());
            }
        }
        // Tells the two sources of failure apart. When an item fails, Field has already recorded
        // where, and that must be kept; when RebuildVector itself fails, nothing has been recorded
        // and the list as a whole is named.
        bool failureNoted = false;
        // Each new element arrives as raw memory: it is given its default value first and then
        // read from the item whose name stands at the same index. Fields missing from an item thus
        // have default values, not those of the old element.
        const result_t result =
            ozu::RebuildVector(element, vector, names.size(), [&](uint8_t* item, uint64_t index) {
                (void)ConstructDefault(typeCode, element, item);
                const result_t built = Field(names[index], typeCode, element, item, array, path);
                failureNoted = OZU_FAILED(built);
                return built;
            });
        return OZU_FAILED(result) && !failureNoted
                   ? Fail(result, u"Cannot build the list", array, path, std::string())
                   : result;
    }

    // The first items of the node fill the array in order; the elements past them keep their values.
    result_t FixedArray(uint32_t typeCode, const SerObjDescriptor& d, uint8_t* value, ozu::IStorage* array,
                        const std::string& path) {
        const SerObjDescriptor element = d.Element();
        std::vector<std::string> names;
        result_t result = ItemNames(element, array, names);
        if (OZU_FAILED(result)) {
            return Fail(result, u"Cannot read node", array, path, std::string());
        }
        // An array of 16 bytes with 4-byte elements has room for four. If the node has six items
        // the last two are ignored; if it has two, the third and fourth elements stay as they are.
        const uint64_t count = element.size == 0 ? 0 : d.size / element.size;
        for (uint64_t i = 0; i < count && i < names.size() && OZU_SUCCEEDED(result); ++i) {
            // Unlike in Vector, no default is constructed, because the elements already exist as
            // part of the enclosing object.
            result = Field(names[i], typeCode, element, value + i * element.size, array, path);
        }
        return result;
    }

    // Builds the default value of an element in raw memory: a structure by its own default
    // constructor, strings empty, everything else zero.
    result_t ConstructDefault(uint32_t typeCode, const SerObjDescriptor& d, uint8_t* raw) {
        // Has to come before the constructors below, whose work it would wipe out. Numbers, empty
        // vectors and the flags of unset optionals need nothing more than these zeros.
        std::memset(raw, 0, d.size);
        switch (d.Op()) {
            case SerOp::Kind:
                // These three kinds are real C++ objects, and later assignments rely on their
                // constructors having run. Zeroed memory is enough for the other kinds.
                if (d.Kind() == SerKind::String8) {
                    ::new (raw) ozu::types::string8_t();
                } else if (d.Kind() == SerKind::HeldStructure) {
                    ::new (raw) ozu::any_struct_t();
                } else if (d.Kind() == SerKind::String16) {
                    ::new (raw) ozu::types::string16_t();
                }
                return ozu::sOk;
            case SerOp::Sub:
            case SerOp::Fields:
            case SerOp::TwoFieldLists: {
                const SerObjMetaInfo* meta = nullptr;
                const result_t result = m_metas.Find(typeCode, meta);
                if (OZU_SUCCEEDED(result)) {
                    // Builds the structure in the given memory, with no source to copy from, so
                    // its own defaults replace the zeros.
                    meta->helper->Construct(raw, nullptr);
                }
                return result;
            }
            case SerOp::FixedArray: {
                const SerObjDescriptor element = d.Element();
                result_t result = ozu::sOk;
                // Each element is built separately, as it may itself be a string or a structure. A
                // zero element size is tested first to avoid the division.
                for (uint64_t i = 0; element.size != 0 && i < d.size / element.size && OZU_SUCCEEDED(result);
                     ++i) {
                    result = ConstructDefault(typeCode, element, raw + i * element.size);
                }
                return result;
            }
            default:
                // Empty vectors and absent optionals are zero bytes.
                return ozu::sOk;
        }
    }

    const MetaSource& m_metas;
    // Holds the latest call of Fail; Deserialize reads it after Build has returned a failure.
    Failure m_failure;
};

// Copies the failure into a new error object for the caller. A null error pointer means that the
// details are not wanted, which counts as success.
result_t HandOutError(const TreeReader::Failure& failure, ozu::IStorageSerializerError** error) {
    if (error == nullptr) {
        return ozu::sOk;
    }
    SerializerError* created = nullptr;
    const result_t result = ozu::CreateInstance(nullptr, &created);
    if (OZU_FAILED(result)) {
        return result;
    }
    // Takes over the reference that CreateInstance returned instead of adding one, so the object
    // is released if copying a string below throws. The pointer is handed to the caller last, when
    // the object is complete.
    const ozu::objptr_t<SerializerError> object(created, false);
    object->m_code = failure.code;
    object->m_message = failure.message;
    object->m_node = failure.node;
    object->m_path = failure.path;
    object->m_valueName = failure.valueName;
    *error = static_cast<ozu::IStorageSerializerError*>(ozu::objptr_t<SerializerError>(object).Detach());
    return ozu::sOk;
}

}  // namespace

result_t StorageSerializer::Serialize(const ozu::anydescrptr_t& data, ozu::IStorage* node, uint32_t flags,
                                      void*) {
    // The data, its description and the node must all be given, and a flag other than the two
    // known ones is refused instead of being ignored. Nothing has been written at this point.
    if (data.object == nullptr || data.meta == nullptr || node == nullptr ||
        (flags & ~(Flags::TypedValues | Flags::BareArrays)) != 0) {
        return ozu::eInvalidArgument;
    }
    try {
        const MetaSource metas(m_locator);
        return TreeWriter(metas, flags).Structure(*data.meta, static_cast<const uint8_t*>(data.object), node);
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t StorageSerializer::Deserialize(ozu::any_struct_t& out, ozu::IStorage* node, uint32_t flags,
                                        ozu::IStorageSerializerError** error) {
    // Cleared before the arguments are checked, so the caller can test it after an early return or
    // an exception as well.
    if (error != nullptr) {
        *error = nullptr;
    }
    if (node == nullptr || flags != Flags::Default) {
        return ozu::eInvalidArgument;
    }
    try {
        const MetaSource metas(m_locator);
        TreeReader reader(metas);
        // Starts with an empty path, so reported locations are relative to the node given here. A
        // value directly in that node has an empty path and just a value name.
        const result_t result = reader.Build(node, std::string(), out);
        if (OZU_FAILED(result)) {
            // The result is dropped on purpose: if no error object can be made, the caller still
            // gets the code of the original failure.
            HandOutError(reader.LastFailure(), error);
        }
        return result;
    } catch (...) {
        // Reached for exceptions such as running out of memory; the caller then has the result but
        // no error object.
        return ozu::ManageException();
    }
}

result_t CreateStorageSerializer(ozu::IServiceLocator* locator, ozu::IStorageSerializer2** out) {
    return ozu::CreateInstanceAs<StorageSerializer>(locator, out);
}

}  // namespace platform
