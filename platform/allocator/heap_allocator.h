#pragma once
// The root allocator: ozu::IAllocator over the process heap. Thread-safe (malloc is); a block may be
// freed on any thread.

#include "ozu/containers/allocator.h"
#include "ozu/object/object.h"

namespace platform {

class HeapAllocator : public ozu::object::Ifaces<ozu::IAllocator> {
public:
    // A request of 0 bytes still gives a distinct block that can be freed.
    void* Alloc(uint64_t size) override;
    void* Realloc(void* block, uint64_t size) override;
    void Free(void* block) override;
};

// A new heap allocator with one reference.
result_t CreateHeapAllocator(ozu::IAllocator** out);

}  // namespace platform
