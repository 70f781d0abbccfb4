#pragma once

// A value of any type kept together with its serialization description: the description says how to
// copy and destroy the value, so holders need not know its type (the property values of framework
// exceptions are held this way). A value type: one thread at a time per object.

#include <cstdint>

#include "ozu/meta/descriptor.h"

namespace ozu::detail {

// The two descriptions that the framework builds in. A moved-from described object holds the empty one.
inline constexpr uint8_t kEmptyProgram[] = {static_cast<uint8_t>(SerOp::Kind),
                                            static_cast<uint8_t>(SerKind::Empty)};
inline constexpr uint8_t kInt32Program[] = {static_cast<uint8_t>(SerOp::Kind),
                                            static_cast<uint8_t>(SerKind::Int32)};
inline constexpr SerObjDescriptor kEmptyDescriptor{nullptr, 0, 0x1F, kEmptyProgram, sizeof(kEmptyProgram)};
inline constexpr SerObjDescriptor kInt32Descriptor{nullptr, 4, 0x1E, kInt32Program, sizeof(kInt32Program)};

// A description held by value and a heap copy (malloc) of one value of its size; the data pointer is
// null when the size is 0 or the object is empty.
class DescribedObject {
public:
    // The empty value.
    DescribedObject() noexcept = default;
    // A copy of the value at source, made by the description. Throws std::bad_alloc, or what the copy
    // throws; nothing is kept then.
    DescribedObject(const SerObjDescriptor& descriptor, const void* source);
    DescribedObject(const DescribedObject& other);
    // The source is left holding the empty value.
    DescribedObject(DescribedObject&& other) noexcept;
    DescribedObject& operator=(const DescribedObject& other);
    DescribedObject& operator=(DescribedObject&& other) noexcept;
    ~DescribedObject();

    const SerObjDescriptor& Descriptor() const noexcept { return m_descriptor; }
    const void* Data() const noexcept { return m_data; }
    void* Data() noexcept { return m_data; }
    void swap(DescribedObject& other) noexcept;

private:
    SerObjDescriptor m_descriptor = kEmptyDescriptor;
    void* m_data = nullptr;
};

// A described object followed by a 32-bit kind code: the built-in kind SerKind::DescribedValue. A
// moved-from value holds the empty object and kind 0.
struct DescribedValue {
    DescribedObject object;
    uint32_t kind = 0;

    DescribedValue() noexcept = default;
    DescribedValue(DescribedObject value, uint32_t valueKind) noexcept
        : object(static_cast<DescribedObject&&>(value)), kind(valueKind) {}
    DescribedValue(const DescribedValue&) = default;
    DescribedValue(DescribedValue&& other) noexcept
        : object(static_cast<DescribedObject&&>(other.object)), kind(other.kind) {
        other.kind = 0;
    }
    DescribedValue& operator=(const DescribedValue&) = default;
    DescribedValue& operator=(DescribedValue&& other) noexcept {
        object = static_cast<DescribedObject&&>(other.object);
        kind = other.kind;
        other.kind = 0;
        return *this;
    }
};

}  // namespace ozu::detail
