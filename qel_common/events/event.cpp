/*
 * Builds events and gives typed access to their additional fields. Every AddData wraps its value
 * in a variant and goes through Append; every GetAdditionalData starts from FindField, and the
 * typed ones share ReadField for the checks and the copy. The methods are noexcept, so exceptions
 * from copying or growing are turned into result codes here. Fields are neither replaced nor
 * checked for duplicates: the order of adding decides which one a reader gets.
 */
#include "qel_common/events/event.h"

#include <ctime>
#include <utility>

namespace qel {

namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

}  // namespace

Event::Event() noexcept : date(static_cast<std::int64_t>(std::time(nullptr))) {}

// Delegates to the default constructor for the date, then sets the three given values.
Event::Event(types::EventName::Type eventType, types::DangerLevel::Type level,
             types::Initiator::Type eventInitiator) noexcept
    : Event() {
    type = eventType;
    dangerLevel = level;
    initiator = eventInitiator;
}

// Takes the value over by move. A name that is already present is added again, and the readers go
// on returning the earlier field.
result_t Event::Append(types::AdditionalName::Type fieldName, variant_t&& value) noexcept {
    try {
        // The vector builds the new element before it moves the old ones, and keeps its old storage
        // when it cannot grow.
        additionalFields.emplace_back(AdditionalField{fieldName, std::move(value)});
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

result_t Event::AddData(types::AdditionalName::Type fieldName, const std::string& value) noexcept {
    // The variant is built before Append is entered, so Append's own handler does not cover it.
    // Without this one, a failed copy of the text would leave a noexcept function and terminate
    // the process.
    try {
        return Append(fieldName, variant_t::Make<VariantType::String8>(value.data(), value.size(),
                                                                       additionalFields.get_allocator()));
    } catch (...) {
        return ozu::eFail;
    }
}

result_t Event::AddData(types::AdditionalName::Type fieldName, const ozu::types::string8_t& value) noexcept {
    try {
        return Append(fieldName,
                      variant_t::Make<VariantType::String8>(value, additionalFields.get_allocator()));
    } catch (...) {
        return ozu::eFail;
    }
}

result_t Event::AddData(types::AdditionalName::Type fieldName, const ozu::types::string16_t& value) noexcept {
    try {
        return Append(fieldName,
                      variant_t::Make<VariantType::String16>(value, additionalFields.get_allocator()));
    } catch (...) {
        return ozu::eFail;
    }
}

// The width is part of the stored type: a value added here is read back only as std::uint32_t or
// as a variant, and asking for std::uint64_t gives eBadCast.
result_t Event::AddData(types::AdditionalName::Type fieldName, std::uint32_t value) noexcept {
    return Append(fieldName, variant_t::Make<VariantType::UInt32>(value));
}

result_t Event::AddData(types::AdditionalName::Type fieldName, std::uint64_t value) noexcept {
    return Append(fieldName, variant_t::Make<VariantType::UInt64>(value));
}

// A linear search in the order of adding. The pointer refers into additionalFields, so it must not
// be kept across an Append, which may move the elements.
const AdditionalField* Event::FindField(types::AdditionalName::Type fieldName) const noexcept {
    for (const AdditionalField& field : additionalFields) {
        if (field.name == fieldName) {
            return &field;
        }
    }
    return nullptr;
}

namespace {

// The value of the first field, when it holds the type Code; the copy into out may throw.
template <std::uint32_t Code, class Out, class Assign>
result_t ReadField(const AdditionalField* field, Out& out, Assign assign) noexcept {
    // Only the first field of the name counts: if it is empty the answer is eNotFound, even when a
    // later field of the same name holds a value.
    if (field == nullptr || field->data.Type() == VariantType::Empty) {
        return ozu::eNotFound;
    }
    // There is no conversion between types, not even from String8 to String16 or to a wider
    // integer.
    const auto* value = field->data.GetIf<Code>();
    if (value == nullptr) {
        return ozu::eBadCast;
    }
    try {
        assign(out, *value);
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

// Generic, so that one assignment serves both the string types and the integers.
constexpr auto kCopy = [](auto& out, const auto& value) { out = value; };

}  // namespace

result_t Event::GetAdditionalData(types::AdditionalName::Type fieldName, std::string& value) const noexcept {
    // The stored text is not a std::string, so it is copied by pointer and length, which also
    // keeps any zero bytes inside it.
    return ReadField<VariantType::String8>(
        FindField(fieldName), value,
        [](std::string& out, const auto& text) { out.assign(text.data(), text.size()); });
}

result_t Event::GetAdditionalData(types::AdditionalName::Type fieldName,
                                  ozu::types::string8_t& value) const noexcept {
    return ReadField<VariantType::String8>(FindField(fieldName), value, kCopy);
}

result_t Event::GetAdditionalData(types::AdditionalName::Type fieldName,
                                  ozu::types::string16_t& value) const noexcept {
    return ReadField<VariantType::String16>(FindField(fieldName), value, kCopy);
}

result_t Event::GetAdditionalData(types::AdditionalName::Type fieldName,
                                  std::uint32_t& value) const noexcept {
    return ReadField<VariantType::UInt32>(FindField(fieldName), value, kCopy);
}

result_t Event::GetAdditionalData(types::AdditionalName::Type fieldName,
                                  std::uint64_t& value) const noexcept {
    return ReadField<VariantType::UInt64>(FindField(fieldName), value, kCopy);
}

result_t Event::GetAdditionalData(types::AdditionalName::Type fieldName,
                                  ozu::types::variant_t& value) const noexcept {
    // Does not use ReadField, as there is no type to match: eBadCast cannot occur here, while a
    // missing and an empty field are treated as in the typed readers.
    const AdditionalField* field = FindField(fieldName);
    if (field == nullptr || field->data.Type() == VariantType::Empty) {
        return ozu::eNotFound;
    }
    try {
        value = field->data;
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

}  // namespace qel
