#pragma once

// How the platform's serializers reach a framework vector of described values without knowing its
// type: its size, its elements, resizing, and the meta information of its element type. The
// operations never throw. Instances are static and stateless; any thread may use them on a vector
// that it alone uses.

#include <cstdint>
#include <limits>

#include "ozu/containers/vector.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/meta/describe.h"

namespace ozu {

class SerVectorHelper {
public:
    // Shrinks (destroying the elements past count) or grows with default values; eInvalidArgument for a
    // null vector, the converted exception when growing fails.
    virtual result_t Resize(void* vector, uint32_t count) const = 0;
    virtual result_t GetSize(const void* vector, uint32_t* count) const = 0;
    // eInvalidArgument for a null pointer or an index not below the size.
    virtual result_t GetItem(void* vector, uint32_t index, void** item) const = 0;
    // The element type's meta information; eNotFound when the element type is not described.
    virtual result_t GetItemDescriptor(const SerObjMetaInfo** meta) const = 0;
    virtual result_t GetItemSize(uint32_t* size) const = 0;

protected:
    ~SerVectorHelper() = default;
};

template <class V>
class SerVectorHelperImpl final : public SerVectorHelper {
    using E = typename V::value_type;

public:
    result_t Resize(void* vector, uint32_t count) const override {
        if (vector == nullptr) {
            return eInvalidArgument;
        }
        try {
            static_cast<V*>(vector)->resize(count);
            return sOk;
        } catch (...) {
            return ManageException();
        }
    }

    result_t GetSize(const void* vector, uint32_t* count) const override {
        if (vector == nullptr || count == nullptr) {
            return eInvalidArgument;
        }
        *count = static_cast<uint32_t>(static_cast<const V*>(vector)->size());
        return sOk;
    }

    result_t GetItem(void* vector, uint32_t index, void** item) const override {
        if (vector == nullptr || item == nullptr || index >= static_cast<V*>(vector)->size()) {
            return eInvalidArgument;
        }
        *item = static_cast<V*>(vector)->data() + index;
        return sOk;
    }

    result_t GetItemDescriptor(const SerObjMetaInfo** meta) const override {
        if (meta == nullptr) {
            return eInvalidArgument;
        }
        if constexpr (meta::FieldDescribed<E> || meta::WholeDescribed<E>) {
            *meta = &meta::MetaInfoOf<E>();
            return sOk;
        } else {
            *meta = nullptr;
            return eNotFound;
        }
    }

    result_t GetItemSize(uint32_t* size) const override {
        if (size == nullptr) {
            return eInvalidArgument;
        }
        *size = static_cast<uint32_t>(sizeof(E));
        return sOk;
    }

    // The one helper of V.
    static const SerVectorHelper& Instance() noexcept {
        static const SerVectorHelperImpl helper;
        return helper;
    }
};

}  // namespace ozu
