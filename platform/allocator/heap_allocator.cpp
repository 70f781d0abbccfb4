/*
 * Serves allocator requests from malloc, realloc and free, raising a size of 0 to 1, because
 * malloc(0) may return null and realloc to 0 may free the block.
 */
#include "platform/allocator/heap_allocator.h"

#include <cstdlib>

namespace platform {

void* HeapAllocator::Alloc(uint64_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void* HeapAllocator::Realloc(void* block, uint64_t size) {
    return std::realloc(block, size == 0 ? 1 : size);
}

void HeapAllocator::Free(void* block) {
    std::free(block);
}

result_t CreateHeapAllocator(ozu::IAllocator** out) {
    try {
        *out = new ozu::Object<HeapAllocator, ozu::SimpleObjectFactory>();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
