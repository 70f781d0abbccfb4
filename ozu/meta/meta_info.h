#pragma once

// Run-time meta information of a described structure type: its serialization id, name, size, field
// table and the helper object that constructs, copies, assigns, moves and destroys its values. Records
// and helpers are static, built once on first use (thread-safe) and read-only afterwards, so any
// thread may read them.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "ozu/containers/allocator.h"

namespace ozu {

namespace types {
// Names one structure type across the whole system (0x6009A125 the application settings, ...).
using serid_t = uint32_t;
}  // namespace types

// One entry of a field table. A table ends with an entry whose marker is kSerFieldTableEnd and whose
// other members are 0.
struct SerObjFieldInfo {
    uint32_t typeCode;  // SerFieldCode of a scalar, or the structure id of a nested structure
    const char* name;
    uint32_t marker;  // SerFieldKind bits; kSerFieldTableEnd ends the table
    uint32_t offset;  // bytes from the start of the structure
    uint32_t size;    // bytes of the field
    // extra[0]: address of the field type's SerObjDescriptorRef, so that a reader of the table can copy,
    // destroy or walk the field by its full description. The others are 0.
    uint64_t extra[4];
};

inline constexpr uint32_t kSerFieldTableEnd = 0xFFFFFFFF;

// Type codes of field-table entries (the low 13 bits; 0x1000 marks the signed forms).
enum SerFieldCode : uint32_t {
    kSerFieldUInt8 = 0x0F,
    kSerFieldInt8 = 0x100F,
    kSerFieldUInt16 = 0x11,
    kSerFieldInt16 = 0x1011,
    kSerFieldUInt32 = 0x12,
    kSerFieldInt32 = 0x1012,
    kSerFieldUInt64 = 0x13,
    kSerFieldInt64 = 0x1013,
    kSerFieldDouble = 0x20,
    kSerFieldFloat = 0x44,
    kSerFieldString8 = 0x21,
    kSerFieldString16 = 0x22,
    kSerFieldString32 = 0x23,
    kSerFieldInterface = 0x24,
    kSerFieldBool = 0x26,
    kSerFieldDateTime = 0x27,
    kSerFieldVariant = 0x28,
    kSerFieldDescribedValue = 0x29,
    kSerFieldHeldStructure = 0x2A,  // an ozu::any_struct_t: the structure's type travels with its value
};

// Bits of a field entry's marker.
enum SerFieldKind : uint32_t {
    kSerFieldScalar = 0,
    kSerFieldOptional = 0x25,  // in the low 12 bits: the field is an optional of its type code
    kSerFieldArray = 0x2000,   // a vector or fixed array of elements of the type code
    kSerFieldStructure = 0x10000,
    kSerFieldBasePart = 0x40000,  // a structure whose fields belong to the holding structure
};

// Per-type operations on values of a described type. No data and no virtual destructor: instances are
// static and never deleted through this class.
class SerObjDescriptorHelper {
public:
    // Constructs in raw memory a copy of source, or a default value when source is null.
    virtual void Construct(void* destination, const void* source) const = 0;
    // Memory for one value from the allocator's Alloc, constructed as Construct does; null when the
    // memory cannot be had.
    virtual void* CreateCopy(const void* source, IAllocator* allocator) const = 0;
    // Destroys the value in place; frees nothing.
    virtual void Destroy(void* object) const = 0;
    // Copy-assigns source into the existing destination.
    virtual void Assign(const void* source, void* destination) const = 0;
    // Move-assigns source into destination, then leaves source in its empty (default) state. True.
    virtual bool Move(void* source, void* destination) const = 0;

protected:
    ~SerObjDescriptorHelper() = default;
};

// The meta information of one described type.
struct SerObjMetaInfo {
    types::serid_t id;
    const char* name;
    uint64_t size;
    const SerObjFieldInfo* fields;
    const SerObjDescriptorHelper* helper;
};

// The helper of T, implemented with T's own constructors, assignments and destructor. A default value
// is default-initialised (members without initialisers keep what the memory holds).
template <typename T>
class SerObjDescriptorImpl final : public SerObjDescriptorHelper {
public:
    void Construct(void* destination, const void* source) const override {
        if (source != nullptr) {
            ::new (destination) T(*static_cast<const T*>(source));
        } else {
            ::new (destination) T;
        }
    }

    void* CreateCopy(const void* source, IAllocator* allocator) const override {
        if (allocator == nullptr) {
            return nullptr;
        }
        void* memory = allocator->Alloc(sizeof(T));
        if (memory == nullptr) {
            return nullptr;
        }
        try {
            Construct(memory, source);
        } catch (...) {
            allocator->Free(memory);
            throw;
        }
        return memory;
    }

    void Destroy(void* object) const override { static_cast<T*>(object)->~T(); }

    void Assign(const void* source, void* destination) const override {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
    }

    bool Move(void* source, void* destination) const override {
        T* from = static_cast<T*>(source);
        *static_cast<T*>(destination) = std::move(*from);
        from->~T();
        ::new (static_cast<void*>(from)) T;
        return true;
    }
};

}  // namespace ozu
