#pragma once

// The body of a framework vector seen through its element description only, for the platform's
// serializers: they read vectors of any element type without knowing that type. No state; the vector
// is used by one thread at a time.

#include <cstdint>

#include "ozu/containers/allocator.h"
#include "ozu/containers/vector.h"
#include "ozu/meta/descriptor.h"

namespace ozu {

// The layout of every ozu::types::vector_t, whatever its element type.
struct SerVectorRecord {
    uint8_t* begin;
    uint8_t* end;
    uint8_t* capacityEnd;
    abi_v1_allocator allocator;
};
static_assert(sizeof(SerVectorRecord) == sizeof(types::blob_t));

// Replaces the elements of the vector by count new ones, each built in raw memory by build(item, index),
// which returns a result and leaves the item constructed whether it succeeds or not. The old elements go
// only when every new one is built; on a failure the new ones are destroyed and the vector keeps its
// elements. eOutOfMemory when the memory cannot be had, eInvalidSize for elements of no size.
template <class Build>
result_t RebuildVector(const SerObjDescriptor& element, SerVectorRecord& vector, uint64_t count,
                       Build&& build) {
    if (count != 0 && element.size == 0) {
        return eInvalidSize;
    }
    uint8_t* storage = nullptr;
    uint64_t built = 0;
    if (count != 0) {
        storage = static_cast<uint8_t*>(vector.allocator.allocate(count * element.size));
        if (storage == nullptr) {
            return eOutOfMemory;
        }
        result_t result = sOk;
        for (; built < count && OZU_SUCCEEDED(result); ++built) {
            result = build(storage + built * element.size, built);
        }
        if (OZU_FAILED(result)) {
            element.DestroyRange(storage, storage + built * element.size);
            vector.allocator.deallocate(storage);
            return result;
        }
    }
    if (vector.begin != nullptr) {
        element.DestroyRange(vector.begin, vector.end);
        vector.allocator.deallocate(vector.begin);
    }
    vector.begin = storage;
    vector.end = vector.capacityEnd = storage == nullptr ? nullptr : storage + built * element.size;
    return sOk;
}

}  // namespace ozu
