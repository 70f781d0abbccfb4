/*
 * Sets up and edits a filter's type lists, and decides whether an event's field value equals a
 * condition's value. For the comparison both variants are first resolved to a code and an address,
 * which removes the difference between a value held in place and one held by reference. The code
 * then picks the rule: numbers are widened to a common type, byte values reduced to pointer and
 * length, and the rest compared only when their codes match. The views own nothing, so both
 * variants must stay unchanged while they are in use.
 */
#include "qel_common/events/event_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>

#include "qel_common/events/event_storer.h"

namespace qel {

namespace {

using ozu::types::variant_t;
using ozu::types::variant_value_t;
using ozu::types::VariantType;
using types::EventName;

// A type added to or dropped from the NotStored rows needs the same change here, or the build
// stops at the assertion below.
constexpr EventName::Type kDefaultExcludedTypes[] = {
    EventName::UpdateProgressChanged, EventName::ODSProgressChanged, EventName::ObjectProcessingStarted,
    EventName::MorletUpdateDone,      EventName::FileUpdateFinished, EventName::UpdateMessage,
    EventName::MoroServerReinit,      EventName::DriveUnblocked,
};

// A new filter leaves out exactly the types that are not stored, in an order of its own.
constexpr bool ExcludesTheNotStoredTypes() {
    // Without the size test an extra entry here would go unnoticed, because the search below only
    // looks for the types that are not stored. Equal sizes and one match for each of those types
    // leave no room for extras or duplicates.
    if (std::size(kDefaultExcludedTypes) != kNotStoredEventTypes.size()) {
        return false;
    }
    return std::all_of(kNotStoredEventTypes.begin(), kNotStoredEventTypes.end(), [](std::uint32_t type) {
        return std::count(std::begin(kDefaultExcludedTypes), std::end(kDefaultExcludedTypes), type) == 1;
    });
}
static_assert(ExcludesTheNotStoredTypes(), "the filter's default exclusions differ from the NotStored rows");

// A value with the reference resolved: the code of the value and its address.
struct ValueView {
    std::uint32_t code = VariantType::Empty;
    const void* data = nullptr;
    bool referenced = false;  // a structure held elsewhere: data is the structure itself
};

// Get needs its code at compile time, so the switch in Resolve calls this once per code. The
// address points to what Get refers to, not to a copy.
template <std::uint32_t Code>
ValueView Held(const variant_t& value) noexcept {
    return {Code, &value.Get<Code>()};
}

// Unwraps one level of reference: Pointer + Int32 with a non-null address becomes code Int32 with
// that address, just as if the Int32 were held in place.
ValueView Resolve(const variant_t& value) noexcept {
    const std::uint32_t code = value.Type();
    switch (code) {
        case VariantType::Empty:
        case VariantType::Null:
            return {code, nullptr};
        case VariantType::Bool:
            return Held<VariantType::Bool>(value);
        case VariantType::Int8:
            return Held<VariantType::Int8>(value);
        case VariantType::Int16:
            return Held<VariantType::Int16>(value);
        case VariantType::Int32:
            return Held<VariantType::Int32>(value);
        case VariantType::Int64:
            return Held<VariantType::Int64>(value);
        case VariantType::UInt8:
            return Held<VariantType::UInt8>(value);
        case VariantType::UInt16:
            return Held<VariantType::UInt16>(value);
        case VariantType::UInt32:
            return Held<VariantType::UInt32>(value);
        case VariantType::UInt64:
            return Held<VariantType::UInt64>(value);
        case VariantType::Double:
            return Held<VariantType::Double>(value);
        case VariantType::DateTime:
            return Held<VariantType::DateTime>(value);
        case VariantType::Object:
            return Held<VariantType::Object>(value);
        case VariantType::String8:
            return Held<VariantType::String8>(value);
        case VariantType::String16:
            return Held<VariantType::String16>(value);
        case VariantType::ByteRange:
            return Held<VariantType::ByteRange>(value);
        case VariantType::Struct:
            return Held<VariantType::Struct>(value);
        case VariantType::Blob:
            return Held<VariantType::Blob>(value);
        default:
            break;
    }
    const bool reference =
        (code >= VariantType::Pointer && code <= VariantType::Pointer + VariantType::Struct) ||
        code == VariantType::BlobPointer;
    // An unknown code is passed on without data, so nothing may read a value through such a view.
    if (!reference) {
        return {code, nullptr};
    }
    const std::uint32_t target = code - VariantType::Pointer;
    const void* data = value.Get<VariantType::Pointer>();
    // The target code decides here, whatever the address is, so a reference to Null stays Null.
    // For other targets a null address gives Empty: a null Int32 reference equals an Empty
    // condition but not a Null one.
    if (target == VariantType::Empty || target == VariantType::Null) {
        return {target, nullptr};
    }
    // A reference to nothing has no value to compare.
    return data == nullptr ? ValueView{VariantType::Empty, nullptr} : ValueView{target, data, true};
}

// The cast is unchecked: the caller must have matched T to the view's code and know that data is
// not null.
template <class T>
const T& As(const ValueView& view) noexcept {
    return *static_cast<const T*>(view.data);
}

// Numbers after the integer promotions: narrower than 32 bits (bool included) become signed 32-bit.
using Number = std::variant<std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, double>;

// Relies on the numeric codes lying together from Bool to Double. A new code placed between them
// would count as a number and be read as a double by ToNumber until it gets a case there.
bool IsNumber(std::uint32_t code) noexcept {
    return code >= VariantType::Bool && code <= VariantType::Double;
}

// Call only for codes that IsNumber accepts, since the default case reads the data as a double.
Number ToNumber(const ValueView& view) noexcept {
    switch (view.code) {
        case VariantType::Bool:
            return std::int32_t{As<bool>(view) ? 1 : 0};
        case VariantType::Int8:
            return std::int32_t{As<std::int8_t>(view)};
        case VariantType::Int16:
            return std::int32_t{As<std::int16_t>(view)};
        case VariantType::UInt8:
            return std::int32_t{As<std::uint8_t>(view)};
        case VariantType::UInt16:
            return std::int32_t{As<std::uint16_t>(view)};
        case VariantType::Int32:
            return As<std::int32_t>(view);
        case VariantType::UInt32:
            return As<std::uint32_t>(view);
        case VariantType::Int64:
            return As<std::int64_t>(view);
        case VariantType::UInt64:
            return As<std::uint64_t>(view);
        default:
            return As<double>(view);
    }
}

bool NumbersEqual(const Number& a, const Number& b) noexcept {
    return std::visit(
        [](auto x, auto y) {
            // The type the built-in comparison would use: the wider one, unsigned at equal width,
            // double against any integer.
            using Common = std::common_type_t<decltype(x), decltype(y)>;
            // Int8 -1 and UInt8 255 are both int32 by now and differ. Int32 -1 and UInt32
            // 4294967295 meet as uint32 and are equal, while Int32 -1 and Int64 4294967295 meet as
            // int64 and differ.
            return static_cast<Common>(x) == static_cast<Common>(y);
        },
        a, b);
}

template <class Text>
bool TextsEqual(const ValueView& a, const ValueView& b) noexcept {
    // Both views must hold the same Text type, which the caller's comparison of codes ensures. The
    // sizes are compared first so that std::equal cannot read past the end of the second text.
    const Text& x = As<Text>(a);
    const Text& y = As<Text>(b);
    return x.size() == y.size() && std::equal(x.data(), x.data() + x.size(), y.data());
}

// The object a structure value holds.
const void* StructObject(const ValueView& view) noexcept {
    // A structure held in place sits in an any_struct_t wrapper that has to be asked for its
    // object, while a reference already points to the object. The flag has to be tested because
    // the code is Struct in both cases.
    return view.referenced ? view.data : As<ozu::any_struct_t>(view).get();
}

struct Bytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

bool IsBytes(std::uint32_t code) noexcept {
    return code == VariantType::ByteRange || code == VariantType::Blob;
}

// Expects a code that IsBytes accepts. Both kinds end up as pointer and length, which lets a Blob
// equal a ByteRange with the same content.
Bytes ToBytes(const ValueView& view) noexcept {
    if (view.code == VariantType::Blob) {
        const auto& blob = As<ozu::types::blob_t>(view);
        return {blob.data(), blob.size()};
    }
    const auto& range = As<variant_value_t<VariantType::ByteRange>>(view);
    return {range.begin(), range.size()};
}

}  // namespace

EventFilter::EventFilter()
    : excludedEventTypes(std::begin(kDefaultExcludedTypes), std::end(kDefaultExcludedTypes)) {}

// The exclusion is lifted whether or not include is set, because it would win over an entry in
// eventTypes. The first included type also narrows the filter, as an empty eventTypes stands for
// every type: a new filter given one type takes that type alone.
void EventFilter::AddEventType(types::EventName::Type eventType, bool include) {
    excludedEventTypes.erase(std::remove(excludedEventTypes.begin(), excludedEventTypes.end(), eventType),
                             excludedEventTypes.end());
    if (include) {
        eventTypes.push_back(eventType);
    }
}

bool FieldValueEquals(const variant_t& eventValue, const variant_t& conditionValue) noexcept {
    const ValueView a = Resolve(eventValue);
    const ValueView b = Resolve(conditionValue);
    // Numbers and bytes come before the comparison of codes because their codes may differ for
    // equal values, such as Int16 5 and UInt64 5.
    if (IsNumber(a.code)) {
        return IsNumber(b.code) && NumbersEqual(ToNumber(a), ToNumber(b));
    }
    if (IsBytes(a.code)) {
        if (!IsBytes(b.code)) {
            return false;
        }
        const Bytes x = ToBytes(a);
        const Bytes y = ToBytes(b);
        // An empty value may have a null address, which memcmp must not be given even for a length
        // of zero.
        return x.size == y.size && (x.size == 0 || std::memcmp(x.data, y.data, x.size) == 0);
    }
    // From here on different codes mean different values: Empty does not equal Null, nor String8
    // String16.
    if (a.code != b.code) {
        return false;
    }
    switch (a.code) {
        case VariantType::Empty:
        case VariantType::Null:
            return true;
        case VariantType::DateTime:
            return As<std::int64_t>(a) == As<std::int64_t>(b);
        case VariantType::Object:
            // The view points to the slot that holds the interface pointer, so the pointers are
            // loaded and compared; two null pointers are equal.
            return As<ozu::IObject*>(a) == As<ozu::IObject*>(b);
        case VariantType::String8:
            return TextsEqual<ozu::types::string8_t>(a, b);
        case VariantType::String16:
            return TextsEqual<ozu::types::string16_t>(a, b);
        case VariantType::Struct:
            // Two separate structures with the same contents are not equal.
            return StructObject(a) == StructObject(b);
        default:
            return false;  // a code the framework does not define
    }
}

}  // namespace qel
